// The center's finer list signals are enough for an item model to insert and remove rows
// (never resetting), so a transfers list keeps its selection while rows come and go.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;

// A list over the center, newest first as the transfers list shows it, that only forwards
// the center's signals and keeps no copy of the list.
class NewestFirstModel : public QAbstractListModel {
public:
    explicit NewestFirstModel(TransferCenter& center) : center_(center) {
        connect(&center, &TransferCenter::transfersAboutToBeAdded, this,
                [this](int first, int last) { beginInsertRows({}, 0, last - first); });
        connect(&center, &TransferCenter::transfersAdded, this, [this] { endInsertRows(); });
        connect(&center, &TransferCenter::transfersAboutToBeRemoved, this,
                [this](int first, int last) { beginRemoveRows({}, rowOf(last), rowOf(first)); });
        connect(&center, &TransferCenter::transfersRemoved, this, [this] { endRemoveRows(); });
        // A model that resets would lose the selection; this one never has to.
        connect(this, &QAbstractItemModel::modelReset, this, [this] { ++resets; });
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(center_.transfers().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        const Transfer* transfer = center_.transfers()[rowOf(index.row())];
        if (role == Qt::DisplayRole) return transfer->name();
        if (role == Qt::UserRole) return transfer->id();
        return {};
    }
    // The list position of a row, and the other way round.
    int rowOf(int position) const { return rowCount() - 1 - position; }
    QStringList names() const {
        QStringList out;
        for (int row = 0; row < rowCount(); ++row)
            out.append(index(row).data().toString());
        return out;
    }
    int resets = 0;

private:
    TransferCenter& center_;
};

// Collects what the model tester finds wrong (it reports through qWarning).
QStringList modelFaults;
void collectModelFaults(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category ? context.category : "") == "qt.modeltest")
        modelFaults.append(message);
}

class TransferRowsTest : public TransferCenterFixture {};

TEST_F(TransferRowsTest, AnItemModelFollowsAdditionsAndRemovalsRowByRow) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    NewestFirstModel model(*center);
    modelFaults.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectModelFaults);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy added(center.get(), &TransferCenter::transfersAdded);
    QSignalSpy removed(center.get(), &TransferCenter::transfersRemoved);
    // What each removal is about to take, read while it is still in the list.
    QList<QStringList> leaving;
    QObject::connect(center.get(), &TransferCenter::transfersAboutToBeRemoved, center.get(),
                     [&](int first, int last) {
                         QStringList names;
                         for (int i = first; i <= last; ++i)
                             names.append(center->transfers()[i]->name());
                         leaving.append(names);
                     });

    arm("PUT", "rows/held", "stall", 1);
    QList<Transfer*> held = queueUpload({writeFile("held.txt", "h")}, "rows/");
    QList<Transfer*> a = queueUpload(
        {writeFile("a/a0.txt", "0"), writeFile("a/a1.txt", "1"), writeFile("a/a2.txt", "2")},
        "rows/");
    QList<Transfer*> d = center->download(
        {DownloadItem{"rows/nothing-here", 1, "../refused"}, DownloadItem{"rows/missing", 1, "d1"}},
        account.id, bucket, scratch("downloads"));
    ASSERT_EQ(added.count(), 3);
    EXPECT_EQ(added[0], (QVariantList{0, 0}));
    EXPECT_EQ(added[1], (QVariantList{1, 3}));
    EXPECT_EQ(added[2], (QVariantList{4, 5}));
    EXPECT_EQ(model.names(),
              (QStringList{"d1", "../refused", "a2.txt", "a1.txt", "a0.txt", "held.txt"}));

    // The user has a row selected that stays while the rows around it go.
    QItemSelectionModel selection(&model);
    const QPersistentModelIndex chosen = model.index(model.rowOf(2));
    ASSERT_EQ(chosen.data(Qt::UserRole).toUuid(), a[1]->id());
    selection.select(chosen, QItemSelectionModel::ClearAndSelect);

    center->cancel(a[0]);
    center->cancel(a[2]);
    ASSERT_EQ(kinds(center->transfers()),
              (QList<Kind>{Kind::running, Kind::cancelled, Kind::queued, Kind::cancelled,
                           Kind::failed, Kind::queued}));
    EXPECT_EQ(center->activeCount(), 3);
    center->clearFinished();
    // Two runs of neighbours, the last one first.
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[0], (QVariantList{3, 4}));
    EXPECT_EQ(removed[1], (QVariantList{1, 1}));
    EXPECT_EQ(leaving, (QList<QStringList>{{"a2.txt", "../refused"}, {"a0.txt"}}));
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{held[0], a[1], d[1]}));
    EXPECT_EQ(model.names(), (QStringList{"d1", "a1.txt", "held.txt"}));
    ASSERT_TRUE(chosen.isValid());
    EXPECT_EQ(chosen.data(Qt::UserRole).toUuid(), a[1]->id());
    EXPECT_EQ(selection.selectedIndexes(), QModelIndexList{QModelIndex(chosen)});
    EXPECT_EQ(center->activeCount(), 3);

    // Rows removed when their batch finishes go the same way.
    Preferences::setValue(PreferenceKey::removeFinishedTransfers, true);
    QPointer<Transfer> a1 = a[1];
    center->cancel(held[0]);
    ASSERT_TRUE(waitUntil([&] { return center->activeCount() == 0 && a1.isNull(); }));
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{held[0], d[1]}));
    EXPECT_EQ(kinds(center->transfers()), (QList<Kind>{Kind::cancelled, Kind::failed}));
    EXPECT_EQ(model.names(), (QStringList{"d1", "held.txt"}));
    EXPECT_EQ(removed.last(), (QVariantList{1, 1}));
    EXPECT_FALSE(chosen.isValid());
    EXPECT_TRUE(selection.selectedIndexes().isEmpty());

    EXPECT_EQ(model.resets, 0);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(modelFaults.isEmpty()) << modelFaults.join('\n').toStdString();
}

}  // namespace
}  // namespace vandrel::testing

// The transfers list over a real transfer center on the local peer: header, placeholder,
// rows newest first, the row actions by mouse and keyboard, their tooltips and what a screen
// reader hears of them, and how changes reach the view (rows inserted and removed, progress
// coalesced).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <chrono>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"
#include "transfers/transfer_detail.hpp"
#include "transfers/transfer_row_delegate.hpp"
#include "transfers/transfers_list_model.hpp"
#include "transfers/transfers_view.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;
using Model = TransfersListModel;

class TransfersViewTest : public TransferCenterFixture {
protected:
    void SetUp() override {
        TransferCenterFixture::SetUp();
        view = std::make_unique<TransfersView>(*center);
        view->resize(380, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        tester = std::make_unique<QAbstractItemModelTester>(
            view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override {
        tester.reset();
        view.reset();
        TransferCenterFixture::TearDown();
    }

    Model& model() const { return *view->model(); }
    // The names of the rows, top first.
    QStringList rowNames() const {
        QStringList names;
        for (int row = 0; row < model().rowCount(); ++row)
            names.append(model().index(row).data().toString());
        return names;
    }
    QString detail(const Transfer* transfer) const {
        return model().indexOf(transfer).data(Model::DetailRole).toString();
    }
    TransferAction action(const Transfer* transfer) const {
        return static_cast<TransferAction>(
            model().indexOf(transfer).data(Model::ActionRole).toInt());
    }
    // Clicks the painted action button of the row showing `transfer`.
    void clickAction(const Transfer* transfer) {
        QListView* list = view->list();
        const QModelIndex index = model().indexOf(transfer);
        list->scrollTo(index);
        const QPoint at = TransferRowDelegate::actionRect(list->visualRect(index)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Clicks the second button (Remove) of the row showing `transfer`.
    void clickSecondAction(const Transfer* transfer) {
        QListView* list = view->list();
        const QModelIndex index = model().indexOf(transfer);
        list->scrollTo(index);
        const QPoint at = TransferRowDelegate::secondActionRect(list->visualRect(index)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // The tooltip shown for a hover at `at` of the list's viewport; empty when none shows.
    QString tipAt(const QPoint& at) {
        QListView* list = view->list();
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    // A download whose account is unknown: it fails at once when a slot is free.
    Transfer* orphanedDownload(const QString& key) {
        return center->download({DownloadItem{key, 0, key}}, QUuid::createUuid(), bucket,
                                scratch("downloads"))[0];
    }

    std::unique_ptr<TransfersView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TransfersViewTest, PlaceholderRowsAndClearFinishedFollowTheQueue) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    QPushButton* clear = view->clearFinishedButton();
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_FALSE(clear->isEnabled());

    // Failed at once (its account is unknown): something has ended.
    Transfer* failed = orphanedDownload("gone.txt");
    EXPECT_EQ(failed->state(), TransferState::failed("Account not found"));
    EXPECT_FALSE(view->showsPlaceholder());
    EXPECT_TRUE(view->list()->isVisible());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_EQ(detail(failed), QStringLiteral("Account not found"));
    EXPECT_EQ(action(failed), TransferAction::retry);

    // One running (held by the peer), one queued; the newest on top.
    arm("PUT", "held/", "stall", 1);
    QList<Transfer*> uploads =
        queueUpload({writeFile("held/a.txt", "aaaa"), writeFile("held/b.txt", "bb")}, "held/");
    ASSERT_EQ(kinds(uploads), (QList<Kind>{Kind::running, Kind::queued}));
    EXPECT_EQ(rowNames(), (QStringList{"b.txt", "a.txt", "gone.txt"}));
    EXPECT_EQ(action(uploads[0]), TransferAction::cancel);
    EXPECT_EQ(detail(uploads[1]), QStringLiteral("Waiting · 2 bytes"));

    // Retry with the slot taken: back to waiting, with an empty bar and a Cancel button;
    // nothing has ended any more.
    clickAction(failed);
    EXPECT_EQ(failed->state(), TransferState(Kind::queued));
    EXPECT_EQ(detail(failed), QStringLiteral("Waiting · 0 bytes"));
    EXPECT_TRUE(model().indexOf(failed).data(Model::ShowsProgressRole).toBool());
    EXPECT_EQ(model().indexOf(failed).data(Model::FractionRole).toDouble(), 0.0);
    EXPECT_EQ(action(failed), TransferAction::cancel);
    EXPECT_FALSE(clear->isEnabled());

    // Cancelling a queued one by its button ends it: Clear Finished takes it away and keeps
    // the active ones in order.
    clickAction(uploads[1]);
    EXPECT_EQ(uploads[1]->state(), TransferState(Kind::cancelled));
    EXPECT_EQ(detail(uploads[1]), QStringLiteral("Cancelled"));
    EXPECT_TRUE(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(rowNames(), (QStringList{"a.txt", "gone.txt"}));
    EXPECT_FALSE(clear->isEnabled());

    center->cancel(failed);
    center->cancel(uploads[0]);
    ASSERT_TRUE(waitEnded(QList<Transfer*>{failed, uploads[0]}));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(TransfersViewTest, FinishedRowsOfferShowInFolderForDownloadsOnly) {
    QList<Transfer*> uploaded = queueUpload({writeFile("up/report.pdf", "pdf!")}, "up/");
    ASSERT_TRUE(waitEnded(uploaded));
    ASSERT_EQ(uploaded[0]->state(), TransferState(Kind::finished));
    QList<Transfer*> downloaded = center->download(
        {DownloadItem{"up/report.pdf", 4, "report.pdf"}, DownloadItem{"x", 1, "../outside"}},
        account.id, bucket, scratch("downloads"));
    ASSERT_TRUE(waitEnded(downloaded));
    ASSERT_EQ(downloaded[0]->state(), TransferState(Kind::finished));
    ASSERT_TRUE(downloaded[1]->isRefused());
    revealed.clear();

    EXPECT_EQ(detail(uploaded[0]), QStringLiteral("Done · 4 bytes"));
    EXPECT_EQ(action(uploaded[0]), TransferAction::none);
    EXPECT_EQ(action(downloaded[1]), TransferAction::none);
    // Where a finished upload or a refused download would have a button, a click does nothing.
    clickAction(uploaded[0]);
    clickAction(downloaded[1]);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(downloaded[1]->isRefused());
    EXPECT_EQ(downloaded[1]->state().kind(), Kind::failed);

    EXPECT_EQ(action(downloaded[0]), TransferAction::showInFolder);
    clickAction(downloaded[0]);
    EXPECT_EQ(revealed, (QList<QStringList>{{scratch("downloads/report.pdf")}}));
}

TEST_F(TransfersViewTest, KeyboardRunsTheActionOfTheCurrentRow) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    Transfer* failed = orphanedDownload("k.txt");
    arm("PUT", "key/", "stall", 1);
    QList<Transfer*> held = queueUpload({writeFile("key/held.txt", "h")}, "key/");
    QListView* list = view->list();
    list->setFocus();
    list->setCurrentIndex(model().indexOf(failed));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(failed->state(), TransferState(Kind::queued));
    // Delete cancels; on an ended row it does nothing.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(failed->state(), TransferState(Kind::cancelled));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(failed->state(), TransferState(Kind::cancelled));
    list->setCurrentIndex(model().indexOf(held[0]));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitEnded(held));
    EXPECT_EQ(held[0]->state(), TransferState(Kind::cancelled));
}

TEST_F(TransfersViewTest, EachRowsButtonShowsItsTooltipAndIsReadOutWithTheRow) {
    Preferences::setValue(PreferenceKey::maxTransfers, 2);
    QList<Transfer*> uploaded = queueUpload({writeFile("tip/done.txt", "d")}, "tip/");
    ASSERT_TRUE(waitEnded(uploaded));
    QList<Transfer*> downloaded = center->download({DownloadItem{"tip/done.txt", 1, "done.txt"}},
                                                   account.id, bucket, scratch("downloads"));
    ASSERT_TRUE(waitEnded(downloaded));
    Transfer* failed = orphanedDownload("gone.txt");
    ASSERT_TRUE(waitEnded(QList<Transfer*>{failed}));
    arm("PUT", "tip/", "stall", 1);
    QList<Transfer*> held = queueUpload({writeFile("tip/held.txt", "h")}, "tip/");
    ASSERT_TRUE(waitUntil([&] { return held[0]->state().kind() == Kind::running; }));

    QListView* list = view->list();
    QAccessibleInterface* accessibleList = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(accessibleList, nullptr);
    ASSERT_NE(accessibleList->tableInterface(), nullptr);
    const struct {
        Transfer* transfer;
        const char* button;  // empty: the row has none
    } cases[] = {
        {held[0], "Cancel"},
        {failed, "Retry"},
        {downloaded[0], "Show in Folder"},
        {uploaded[0], ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer->name().toStdString());
        const QModelIndex index = model().indexOf(c.transfer);
        list->scrollTo(index);
        const QRect row = list->visualRect(index);
        const auto tipAt = [&](const QPoint& at) {
            QToolTip::hideText();
            QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &hover);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QString button = QString::fromUtf8(c.button);
        const QString onButton = tipAt(TransferRowDelegate::actionRect(row).center());
        const QString onName = tipAt(QPoint(row.left() + 60, row.top() + 8));
        if (button.isEmpty()) {
            EXPECT_EQ(onButton, onName) << "no button: the row's own tooltip";
        } else {
            EXPECT_EQ(onButton, button);
        }
        EXPECT_TRUE(onName.contains(c.transfer->name())) << onName.toStdString();

        // A screen reader reads the name, then the status and the key that runs the button.
        QAccessibleInterface* cell = accessibleList->tableInterface()->cellAt(index.row(), 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), c.transfer->name());
        const QString description = cell->text(QAccessible::Description);
        EXPECT_TRUE(description.startsWith(detail(c.transfer))) << description.toStdString();
        EXPECT_EQ(description.contains(QStringLiteral("Space: ") + button), !button.isEmpty())
            << description.toStdString();
    }
    QToolTip::hideText();
}

TEST_F(TransfersViewTest, RowsComeAndGoWithoutResetAndTheCurrentRowStays) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    arm("PUT", "sel/", "stall", 1);
    QList<Transfer*> first = queueUpload(
        {writeFile("sel/a.txt", "a"), writeFile("sel/b.txt", "b"), writeFile("sel/c.txt", "c")},
        "sel/");
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    QListView* list = view->list();
    list->setCurrentIndex(model().indexOf(first[1]));
    // Nothing acts on a selection, so rows are not selectable; keys act on the current row.
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(model().indexOf(first[0])).topLeft() + QPoint(4, 4));
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    list->setCurrentIndex(model().indexOf(first[1]));
    const auto selectedTransfer = [&]() -> Transfer* {
        return model().transfer(list->currentIndex());
    };
    ASSERT_EQ(selectedTransfer(), first[1]);

    QList<Transfer*> second =
        queueUpload({writeFile("sel/d.txt", "d"), writeFile("sel/e.txt", "e")}, "sel/");
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(rowNames(), (QStringList{"e.txt", "d.txt", "c.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(selectedTransfer(), first[1]);

    // Two ended rows apart from each other leave as two removals.
    center->cancel(second[1]);
    center->cancel(first[2]);
    center->clearFinished();
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(rowNames(), (QStringList{"d.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(selectedTransfer(), first[1]);
    EXPECT_EQ(list->currentIndex(), model().indexOf(first[1]));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TransfersViewTest, ProgressIsCoalescedPerRowAndAsOneRangeWhenMostRowsChanged) {
    // Ten rows that nothing else touches: downloads of an unknown account fail at once.
    QList<DownloadItem> items;
    for (int i = 0; i < 10; ++i)
        items.append(
            DownloadItem{QStringLiteral("co/%1").arg(i), 1000, QStringLiteral("%1").arg(i)});
    QList<Transfer*> queued =
        center->download(items, QUuid::createUuid(), bucket, scratch("downloads"));
    ASSERT_EQ(center->activeCount(), 0);
    QTest::qWait(2 * Model::flushInterval);  // what queueing itself changed has gone out
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    const auto start = std::chrono::steady_clock::now();

    // Many reports for two rows: nothing at once, then one signal per row.
    for (int report = 1; report <= 100; ++report) {
        const auto at = start + std::chrono::milliseconds(report * 30);
        queued[3]->record(report * 10, at);
        queued[7]->record(report * 10, at);
    }
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 2; }, 2000));
    QTest::qWait(2 * Model::flushInterval);
    ASSERT_EQ(changed.count(), 2);
    QList<int> rows;
    for (const QList<QVariant>& signal : changed) {
        const auto top = signal[0].value<QModelIndex>();
        EXPECT_EQ(top, signal[1].value<QModelIndex>());
        rows.append(top.row());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (QList<int>{model().indexOf(queued[7]).row(), model().indexOf(queued[3]).row()}));

    // Most rows changed: one signal for the whole list.
    changed.clear();
    for (int i = 0; i < 8; ++i)
        queued[i]->record(1, start);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }, 2000));
    QTest::qWait(2 * Model::flushInterval);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model().index(0));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model().index(model().rowCount() - 1));
}

// After a restart: the transfers an earlier run left show as interrupted rows with Resume and
// Remove; Remove aborts the upload on the peer or deletes the download's temporary file, and
// Resume All continues what is left.
TEST_F(TransfersViewTest, InterruptedRowsOfferResumeRemoveAndResumeAll) {
    const QByteArray bytes(20 * 1024 * 1024, 'v');  // parts of 8, 8 and 4 MiB
    const QString kept = writeFile("later/kept.bin", bytes);
    const QString dropped = writeFile("later/dropped.bin", bytes);
    leaveUpload(kept, "later/kept.bin", 1);
    const kestovar::UnfinishedUpload abandoned = leaveUpload(dropped, "later/dropped.bin", 2);
    const QString temporary = writeFile("dl/.vandrel-report.part", "half");
    kestovar::UnfinishedDownload download;
    download.account = Account::transferOwner(account.id);
    download.bucket = bucket.toStdString();
    download.key = "docs/report.pdf";
    download.destination = scratch("dl/report.pdf").toStdString();
    download.temporary = temporary.toStdString();
    download.etag = "\"0123456789abcdef0123456789abcdef\"";
    download.total = 1000;
    download.done = {{0, 4}};
    download.started = secondsNow();
    center->unfinished()->put(download);
    QPushButton* resumeAll = view->resumeAllButton();
    EXPECT_FALSE(resumeAll->isVisible());

    QFuture<void> shown = center->restoreInterrupted();
    ASSERT_TRUE(waitUntil([&] { return shown.isFinished(); }));
    ASSERT_EQ(center->transfers().size(), 3);
    Transfer* keptRow = center->transfers()[0];
    Transfer* droppedRow = center->transfers()[1];
    Transfer* downloadRow = center->transfers()[2];
    EXPECT_EQ(rowNames(), (QStringList{"report.pdf", "dropped.bin", "kept.bin"}));
    EXPECT_EQ(detail(keptRow), QStringLiteral("Interrupted · 8.4 MB of 21 MB"));
    EXPECT_EQ(detail(droppedRow), QStringLiteral("Interrupted · 16.8 MB of 21 MB"));
    EXPECT_EQ(detail(downloadRow), QStringLiteral("Interrupted · 4 bytes of 1 KB"));
    EXPECT_TRUE(resumeAll->isVisible());
    EXPECT_FALSE(view->clearFinishedButton()->isEnabled()) << "nothing has ended";

    // Both buttons, their tooltips, and what a screen reader hears.
    QListView* list = view->list();
    QAccessibleInterface* accessibleList = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(accessibleList, nullptr);
    for (Transfer* row : {keptRow, downloadRow}) {
        const QModelIndex index = model().indexOf(row);
        EXPECT_FALSE(index.data(Model::ShowsProgressRole).toBool());
        EXPECT_EQ(action(row), TransferAction::resume);
        const QRect rect = list->visualRect(index);
        EXPECT_EQ(tipAt(TransferRowDelegate::actionRect(rect).center()), QStringLiteral("Resume"));
        EXPECT_EQ(tipAt(TransferRowDelegate::secondActionRect(rect).center()),
                  QStringLiteral("Remove"));
        QAccessibleInterface* cell = accessibleList->tableInterface()->cellAt(index.row(), 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Description),
                  detail(row) + QStringLiteral("\nSpace: Resume\nDelete: Remove"));
    }
    QToolTip::hideText();

    // Remove: the upload is aborted on the peer and forgotten.
    clickSecondAction(droppedRow);
    EXPECT_EQ(rowNames(), (QStringList{"report.pdf", "kept.bin"}));
    ASSERT_TRUE(waitUntil([&] {
        return !peerHoldsUpload("later/dropped.bin", QString::fromStdString(abandoned.uploadID));
    }));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& upload : center->unfinished()->load().uploads) {
            if (upload.uploadID == abandoned.uploadID) return false;
        }
        return true;
    }));
    // Delete on the download's row removes it: its temporary file goes, nothing lands.
    list->setFocus();
    list->setCurrentIndex(model().indexOf(downloadRow));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(rowNames(), (QStringList{"kept.bin"}));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(temporary); }));
    ASSERT_TRUE(waitUntil([&] { return center->unfinished()->load().downloads.empty(); }));
    EXPECT_FALSE(QFile::exists(scratch("dl/report.pdf")));

    // Resume All continues the one left.
    QTest::mouseClick(resumeAll, Qt::LeftButton);
    EXPECT_FALSE(resumeAll->isVisible());
    EXPECT_EQ(action(keptRow), TransferAction::cancel);
    ASSERT_TRUE(waitEnded(QList<Transfer*>{keptRow}));
    EXPECT_EQ(keptRow->state(), TransferState(Kind::finished))
        << keptRow->state().message().toStdString();
    EXPECT_TRUE(center->unfinished()->load().uploads.empty());
}

// An upload the service will not abort stays recorded (a later start shows it again) and the
// user is told why.
TEST_F(TransfersViewTest, ARemoveTheServiceRefusesIsReportedAndKeptRecorded) {
    const QString file = writeFile("refused/keep.bin", QByteArray(20 * 1024 * 1024, 'k'));
    const kestovar::UnfinishedUpload left = leaveUpload(file, "refused/keep.bin", 1);
    QFuture<void> shown = center->restoreInterrupted();
    ASSERT_TRUE(waitUntil([&] { return shown.isFinished(); }));
    ASSERT_EQ(center->interruptedCount(), 1);
    arm("DELETE", "refused/", "status", 1);

    clickSecondAction(center->transfers()[0]);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = top->findChild<QMessageBox*>("errorAlert"); box && box->isVisible())
                alert = box;
            if (auto* box = qobject_cast<QMessageBox*>(top);
                box && box->objectName() == "errorAlert" && box->isVisible())
                alert = box;
        }
        return alert != nullptr;
    }));
    EXPECT_FALSE(alert->text().isEmpty());
    alert->close();
    EXPECT_TRUE(center->transfers().isEmpty());
    ASSERT_EQ(center->unfinished()->load().uploads.size(), 1u);
    EXPECT_EQ(center->unfinished()->load().uploads[0].uploadID, left.uploadID);
    EXPECT_TRUE(peerHoldsUpload("refused/keep.bin", QString::fromStdString(left.uploadID)));
}

}  // namespace
}  // namespace vandrel::testing

// The transfer center's list as an item model, newest first: one row per transfer, for the
// transfers list's view and delegate.
//
// Rows are inserted and removed as the center's list changes (never reset), so a view keeps
// its selection. Changes of the records (progress, speed, state) are collected and sent as
// dataChanged at most every flushInterval: per row, or once for the whole range when most
// rows changed, never once per progress report. Data is read from the records when asked,
// nothing is copied. Lives on the GUI thread with the center, which must outlive it.
#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QSet>
#include <QTimer>

namespace vandrel {

class Transfer;
class TransferCenter;

class TransfersListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // Transfer* (owned by the center).
        TransferRole = Qt::UserRole + 1,
        // Raw values: the id (QUuid), Transfer::Kind and TransferState::Kind as int, the
        // fraction done (double 0…1).
        IdRole,
        DirectionRole,
        StateRole,
        FractionRole,
        // bool: the row shows a progress bar (queued or running).
        ShowsProgressRole,
        // The status line (TransferDetail::text).
        DetailRole,
        // TransferAction as int: the row's button, and the one beside it (Remove of an
        // interrupted row; none for every other row).
        ActionRole,
        SecondActionRole,
    };
    // How long changes of the records are collected before the view hears of them.
    static constexpr int flushInterval = 250;

    explicit TransfersListModel(TransferCenter& center, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    TransferCenter& center() const { return center_; }
    // The transfer shown at `index`; null for an invalid index.
    Transfer* transfer(const QModelIndex& index) const;
    // The row showing `transfer`; invalid when it is not in the list.
    QModelIndex indexOf(const Transfer* transfer) const;

    // Runs the row's action (cancel, retry, show in folder, resume) and shows its effect at
    // once.
    void runAction(const QModelIndex& index);
    // Runs the action of the row's second button (remove an interrupted transfer); the
    // future fails when it could not be done in full (TransferCenter::removeInterrupted).
    QFuture<void> runSecondAction(const QModelIndex& index);
    // Sends the collected changes now.
    void flush();

private:
    // The list position of a row, and the other way round.
    int positionOf(int row) const { return rowCount() - 1 - row; }
    void follow(Transfer* transfer);
    void markChanged(const Transfer* transfer);

    TransferCenter& center_;
    QSet<const Transfer*> changed_;
    QTimer flushTimer_;
};

}  // namespace vandrel

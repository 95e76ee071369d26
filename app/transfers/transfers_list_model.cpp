/*
 * Shows the TransferCenter's transfers as a flat list, newest at the top, using positionOf to map
 * between rows and the center's positions in both directions. The center's add and remove signals
 * become row insertions and removals. A followed transfer's progress and state signals only mark
 * it in changed_; a single-shot timer later flushes these marks as dataChanged. data feeds the row
 * delegate through custom roles, and runAction and runSecondAction carry out the buttons' actions
 * on the center.
 */
#include "transfers/transfers_list_model.hpp"

#include <QTextDocument>

#include "transfers/transfer.hpp"
#include "transfers/transfer_center.hpp"
#include "transfers/transfer_detail.hpp"

namespace vandrel {

TransfersListModel::TransfersListModel(TransferCenter& center, QObject* parent)
    : QAbstractListModel(parent), center_(center) {
    // Started only from markChanged, so changes go out at most once per flushInterval.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(flushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TransfersListModel::flush);

    // New transfers always join the end of the center's list: the top of this one.
    connect(&center, &TransferCenter::transfersAboutToBeAdded, this,
            [this](int first, int last) { beginInsertRows({}, 0, last - first); });
    // Appending center positions 5 to 7 inserts rows 0 to 2. Each new transfer is followed once it
    // is in the center's list.
    connect(&center, &TransferCenter::transfersAdded, this, [this](int first, int last) {
        for (int position = first; position <= last; ++position)
            follow(center_.transfers()[position]);
        endInsertRows();
    });
    // Disconnecting and dropping each leaving transfer stops it being marked again. It also keeps
    // changed_ to listed transfers, which flush's early stop counts on. Rows run in reverse, so
    // positionOf(last) is the lower row.
    connect(&center, &TransferCenter::transfersAboutToBeRemoved, this, [this](int first, int last) {
        for (int position = first; position <= last; ++position) {
            Transfer* leaving = center_.transfers()[position];
            disconnect(leaving, nullptr, this, nullptr);
            changed_.remove(leaving);
        }
        beginRemoveRows({}, positionOf(last), positionOf(first));
    });
    connect(&center, &TransferCenter::transfersRemoved, this, [this] { endRemoveRows(); });
    for (Transfer* transfer : center.transfers())
        follow(transfer);
}

int TransfersListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(center_.transfers().size());
}

Transfer* TransfersListModel::transfer(const QModelIndex& index) const {
    // Gives nullptr for an invalid index, one with a parent, or one from another model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return nullptr;
    return center_.transfers()[positionOf(index.row())];
}

QModelIndex TransfersListModel::indexOf(const Transfer* transfer) const {
    const qsizetype position = center_.transfers().indexOf(transfer);
    return position < 0 ? QModelIndex() : index(positionOf(static_cast<int>(position)));
}

QVariant TransfersListModel::data(const QModelIndex& index, int role) const {
    const Transfer* shown = transfer(index);
    if (!shown) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return shown->name();
        case Qt::ToolTipRole: {
            // Names and failure texts come from files and servers: plain text only.
            QString tip = shown->name() + QLatin1Char('\n') + TransferDetail::text(*shown);
            if (!shown->state().details().isEmpty())
                tip += QLatin1Char('\n') + shown->state().details();
            // The text is escaped and newlines become line breaks, so a name containing markup
            // shows as typed.
            return Qt::convertFromPlainText(tip);
        }
        case Qt::AccessibleDescriptionRole: {
            // The row's button is painted, not a widget: its action is read out with the
            // status, as the key that presses it.
            const TransferAction action = TransferDetail::action(*shown);
            QString description = TransferDetail::text(*shown);
            if (action != TransferAction::none) {
                description +=
                    QLatin1Char('\n') + tr("Space: %1").arg(TransferDetail::actionText(action));
            }
            const TransferAction second = TransferDetail::secondAction(*shown);
            if (second != TransferAction::none) {
                description +=
                    QLatin1Char('\n') + tr("Delete: %1").arg(TransferDetail::actionText(second));
            }
            return description;
        }
        case DetailRole:
            return TransferDetail::text(*shown);
        case TransferRole:
            return QVariant::fromValue(const_cast<Transfer*>(shown));
        case IdRole:
            return shown->id();
        case DirectionRole:
            return static_cast<int>(shown->kind());
        case StateRole:
            return static_cast<int>(shown->state().kind());
        case FractionRole:
            return shown->fraction();
        case ShowsProgressRole:
            return shown->state().isActive();
        case ActionRole:
            return static_cast<int>(TransferDetail::action(*shown));
        case SecondActionRole:
            return static_cast<int>(TransferDetail::secondAction(*shown));
        default:
            return {};
    }
}

// Acts on the transfer's current action, not the one painted. It flushes at once so the row shows
// the new state without waiting for the timer. Remove belongs to the second button and is ignored
// here.
void TransfersListModel::runAction(const QModelIndex& index) {
    Transfer* target = transfer(index);
    if (!target) return;
    switch (TransferDetail::action(*target)) {
        case TransferAction::cancel:
            center_.cancel(target);
            break;
        case TransferAction::retry:
            center_.retry(target);
            break;
        case TransferAction::showInFolder:
            center_.reveal({target->localPath()});
            break;
        case TransferAction::resume:
            center_.resume(target);
            break;
        case TransferAction::remove:
        case TransferAction::none:
            return;
    }
    flush();
}

QFuture<void> TransfersListModel::runSecondAction(const QModelIndex& index) {
    Transfer* target = transfer(index);
    // A ready future when there is nothing to remove, so callers can always wait on the result.
    if (!target || TransferDetail::secondAction(*target) != TransferAction::remove)
        return QtFuture::makeReadyFuture();
    return center_.removeInterrupted(target);
}

void TransfersListModel::follow(Transfer* transfer) {
    const auto changed = [this, transfer] { markChanged(transfer); };
    connect(transfer, &Transfer::completedChanged, this, changed);
    connect(transfer, &Transfer::totalChanged, this, changed);
    connect(transfer, &Transfer::speedChanged, this, changed);
    connect(transfer, &Transfer::stateChanged, this, changed);
}

// changed_ is a set, so a transfer marked many times is sent once. Starting the timer only when
// idle keeps steady progress from postponing the flush.
void TransfersListModel::markChanged(const Transfer* transfer) {
    changed_.insert(transfer);
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void TransfersListModel::flush() {
    flushTimer_.stop();
    if (changed_.isEmpty()) return;
    const int rows = rowCount();
    if (rows == 0) {
        changed_.clear();
        return;
    }
    // If more than half the rows changed, one range covers them all: with 10 rows, 6 changes send
    // one signal and 5 changes send five.
    if (changed_.size() * 2 > rows) {
        changed_.clear();
        emit dataChanged(index(0), index(rows - 1));
        return;
    }
    // One walk over the list finds every changed row.
    const QList<Transfer*>& transfers = center_.transfers();
    QList<int> changedRows;
    // Stops once as many rows are found as transfers were marked.
    for (int position = 0; position < rows && changedRows.size() < changed_.size(); ++position) {
        if (changed_.contains(transfers[position])) changedRows.append(positionOf(position));
    }
    changed_.clear();
    // Rows were gathered in center order, which runs bottom-up, so walking backwards sends them
    // top down.
    for (auto row = changedRows.crbegin(); row != changedRows.crend(); ++row)
        emit dataChanged(index(*row), index(*row));
}

}  // namespace vandrel

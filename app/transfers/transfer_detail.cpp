/*
 * Turns a transfer's state and progress into its row's status line, and picks the buttons the row
 * offers along with their labels and icon names. text(const Transfer&) reads the record's fields
 * and passes them to the field-based text(), which switches on the state kind. action() and
 * secondAction() choose the buttons, and actionText() and actionIconName() word them. No function
 * keeps state; each reads only its arguments.
 */
#include "transfers/transfer_detail.hpp"

#include <QStringList>

#include "shared/display_units.hpp"
#include "transfers/transfer.hpp"

namespace vandrel {

namespace {

// A middle dot with a space on each side, used to join the pieces of a running transfer's line.
const QString kSeparator = QStringLiteral(" \u00B7 ");

QString size(std::int64_t bytes) {
    return DisplayUnits::byteCount(bytes);
}

}  // namespace

QString TransferDetail::text(const TransferState& state, std::int64_t completed, std::int64_t total,
                             double speed, std::optional<double> remaining, bool waiting) {
    switch (state.kind()) {
        case TransferState::Kind::queued:
            return tr("Waiting \u00B7 %1").arg(size(total));
        case TransferState::Kind::running: {
            // The byte counts always come first. While waiting, the line stops after the waiting
            // note, so a stale speed or time left never shows beside it.
            QStringList pieces{size(completed) + QStringLiteral(" / ") + size(total)};
            if (waiting) {
                pieces.append(tr("Waiting for the server…"));
                return pieces.join(kSeparator);
            }
            // The speed is cut to whole bytes per second. A speed of zero or below, not yet
            // measured, adds no piece, so a fresh transfer shows only its byte counts.
            if (speed > 0) pieces.append(tr("%1/s").arg(size(static_cast<std::int64_t>(speed))));
            if (remaining) {
                pieces.append(tr("%1 left").arg(DisplayUnits::duration(*remaining)));
            }
            return pieces.join(kSeparator);
        }
        case TransferState::Kind::finished:
            return tr("Done \u00B7 %1").arg(size(total));
        case TransferState::Kind::cancelled:
            return tr("Cancelled");
        case TransferState::Kind::failed:
            return state.message();
        case TransferState::Kind::interrupted:
            // A negative completed count means the amount an earlier run moved is unknown, so only
            // the total is shown.
            if (completed < 0) return tr("Interrupted \u00B7 %1").arg(size(total));
            return tr("Interrupted \u00B7 %1 of %2").arg(size(completed), size(total));
    }
    // Reached only when the kind holds a value outside the listed ones; the line is then empty.
    return {};
}

QString TransferDetail::text(const Transfer& transfer) {
    return text(transfer.state(), transfer.completed(), transfer.total(), transfer.speed(),
                transfer.remaining(), transfer.isWaiting());
}

TransferAction TransferDetail::action(const Transfer& transfer) {
    switch (transfer.state().kind()) {
        case TransferState::Kind::queued:
        case TransferState::Kind::running:
            return TransferAction::cancel;
        case TransferState::Kind::cancelled:
        case TransferState::Kind::failed:
            // A refused transfer offers no retry because TransferCenter::retry would leave it as
            // it is.
            return transfer.isRefused() ? TransferAction::none : TransferAction::retry;
        case TransferState::Kind::finished:
            // A finished upload has nothing local to show, and neither does a finished download
            // without a local path, so neither gets a button.
            return transfer.kind() == Transfer::Kind::download && !transfer.localPath().isEmpty()
                       ? TransferAction::showInFolder
                       : TransferAction::none;
        case TransferState::Kind::interrupted:
            return TransferAction::resume;
    }
    return TransferAction::none;
}

TransferAction TransferDetail::secondAction(const Transfer& transfer) {
    // Only interrupted rows get a second button.
    return transfer.state().kind() == TransferState::Kind::interrupted ? TransferAction::remove
                                                                       : TransferAction::none;
}

QString TransferDetail::actionText(TransferAction action) {
    switch (action) {
        case TransferAction::cancel:
            return tr("Cancel");
        case TransferAction::retry:
            return tr("Retry");
        case TransferAction::showInFolder:
            return tr("Show in Folder");
        case TransferAction::resume:
            return tr("Resume");
        case TransferAction::remove:
            return tr("Remove");
        case TransferAction::none:
            break;
    }
    // none gives an empty label.
    return {};
}

QString TransferDetail::actionIconName(TransferAction action) {
    switch (action) {
        case TransferAction::cancel:
            return QStringLiteral("process-stop");
        case TransferAction::retry:
            return QStringLiteral("view-refresh");
        case TransferAction::showInFolder:
            return QStringLiteral("document-open-folder");
        case TransferAction::resume:
            return QStringLiteral("media-playback-start");
        case TransferAction::remove:
            return QStringLiteral("edit-delete");
        case TransferAction::none:
            break;
    }
    // none gives an empty icon name.
    return {};
}

}  // namespace vandrel

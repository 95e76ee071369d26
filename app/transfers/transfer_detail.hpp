// What the transfers list says about one transfer: its one-line status and the one action
// that fits its state. The only place that words a transfer for the user.
//
// Pure functions of the record's fields; call on the GUI thread (where Transfer lives).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <optional>

#include "transfers/transfer_state.hpp"

namespace vandrel {

class Transfer;

// The button a row offers.
enum class TransferAction {
    none,          // a finished upload, or a refused transfer (a retry could not help)
    cancel,        // queued or running
    retry,         // cancelled or failed
    showInFolder,  // a finished download
    resume,        // interrupted: continue it
    remove,        // interrupted: forget it (its second button)
};

class TransferDetail {
    Q_DECLARE_TR_FUNCTIONS(TransferDetail)

public:
    // "Waiting · 12 KB"; "3 MB / 10 MB · 1.2 MB/s · 42s left" (speed and time left only once
    // measured); "99 MB / 100 MB · Waiting for the server…" while `waiting` (no byte moved for
    // a while: no speed, no time left); the size when finished; "Cancelled"; a failure's
    // message as it stands; "Interrupted · 1.2 GB of 4 GB" for a transfer an earlier run left
    // (`completed` below 0: not known, "Interrupted · 4 GB").
    static QString text(const TransferState& state, std::int64_t completed, std::int64_t total,
                        double speed, std::optional<double> remaining, bool waiting = false);
    static QString text(const Transfer& transfer);

    static TransferAction action(const Transfer& transfer);
    // The button beside it: Remove for an interrupted transfer, none otherwise.
    static TransferAction secondAction(const Transfer& transfer);
    // "Cancel", "Retry", "Show in Folder", "Resume", "Remove"; empty for none.
    static QString actionText(TransferAction action);
    // The freedesktop icon name of the action's button; empty for none.
    static QString actionIconName(TransferAction action);
};

}  // namespace vandrel

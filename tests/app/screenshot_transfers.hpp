// The transfers after a restart for vandrel_screenshots: what an earlier run left unfinished,
// shown as interrupted rows in the transfers popover, and Settings ▸ Transfers with the speed
// limits turned on.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vandrel::testing {

// Leaves two half-sent uploads and a half-done download of the account named "Demo" (stored
// by the earlier scenes), starts the application anew and hands each state to `shoot`: the
// window with `top` drawn at its own place, or the window alone when `top` is null. Cleans up
// after itself. Returns false when a state could not be reached.
bool shootTransfersAfterRestart(
    const std::function<void(const QString& name, QWidget* window, QWidget* top)>& shoot);

}  // namespace vandrel::testing

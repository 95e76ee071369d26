// How vandrel-cli ends on a signal. SIGINT, SIGTERM and SIGHUP are blocked in every thread and
// collected by one thread with sigwait: the first one requests a stop that every operation
// watches (uploads abort, downloads remove their temporary files). Signals within a second of
// the first are the same request; after that, one more only says that the program is cleaning
// up, and the one after it, or a clean-up that takes longer than a grace period, ends the
// process at once. SIGWINCH is collected the same way and handed to the window-change handler.
#pragma once

#include <functional>
#include <stop_token>

namespace vandrel::cli {

// Stopped by the first SIGINT, SIGTERM or SIGHUP.
std::stop_token interruptToken();
bool interrupted();
// 128 + the number of the signal that stopped the program (130, 143, 129), as shells report a
// program a signal ended; 130 when no signal has arrived.
int interruptExitCode();

// Called on the signal thread after each SIGWINCH; an empty function removes it. Returns once
// no call of the previous handler is running any more.
void setWindowChangeHandler(std::function<void()> handler);

}  // namespace vandrel::cli

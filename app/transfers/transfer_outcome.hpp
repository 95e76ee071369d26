// How a transfer's work ended, judged from what it threw.
#pragma once

#include <exception>

#include "transfers/transfer_state.hpp"

namespace vandrel {

// finished without an error; cancelled when a stop was requested or the error is a
// cancellation (the library's, or the transport's "aborted" code); otherwise failed with
// the text AccountStore::describe gives for the error.
TransferState endedState(std::exception_ptr error, bool stopRequested);

}  // namespace vandrel

// How a transfer's work ended, judged from what it threw.
#pragma once

#include <exception>

#include "accounts/account_store.hpp"
#include "transfers/transfer_state.hpp"

namespace vandrel {

// finished without an error; cancelled when a stop was requested or the error is a
// cancellation (the library's, or the transport's "aborted" code); otherwise failed with
// the text AccountStore::describe gives for the error in `context` (uploading or
// downloading).
TransferState endedState(std::exception_ptr error, bool stopRequested,
                         AccountStore::ErrorContext context);

}  // namespace vandrel

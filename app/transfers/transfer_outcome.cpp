/*
 * Decides how a transfer's work ended from the error it threw and whether a stop was requested.
 */
#include "transfers/transfer_outcome.hpp"

#include "accounts/account_store.hpp"
#include "shared/cancellation.hpp"

namespace vandrel {

TransferState endedState(std::exception_ptr error, bool stopRequested,
                         AccountStore::ErrorContext context) {
    if (!error) return TransferState::Kind::finished;
    // A requested stop comes before the error's kind, so anything thrown after a stop counts as
    // cancelled.
    if (stopRequested || isCancellation(error)) return TransferState::Kind::cancelled;
    return TransferState::failed(AccountStore::describe(error, context),
                                 AccountStore::details(error));
}

}  // namespace vandrel

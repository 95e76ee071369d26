#include "transfers/transfer_outcome.hpp"

#include <QUnhandledException>

#include "accounts/account_store.hpp"
#include "kestovar/r2_error.hpp"

namespace vandrel {

namespace {

bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        return wrapped.exception() && isCancellation(wrapped.exception());
    } catch (const kestovar::CancelledError&) {
        return true;
    } catch (const kestovar::TransportError& e) {
        return e.isCancellation();
    } catch (...) {
    }
    return false;
}

}  // namespace

TransferState endedState(std::exception_ptr error, bool stopRequested) {
    if (!error) return TransferState::Kind::finished;
    if (stopRequested || isCancellation(error)) return TransferState::Kind::cancelled;
    return TransferState::failed(AccountStore::describe(error));
}

}  // namespace vandrel

/*
 * Rethrows the error to match it by type, unwrapping QtConcurrent's QUnhandledException by
 * recursion. A null pointer or any other type counts as a real failure.
 */
#include "shared/cancellation.hpp"

#include <QException>
#include <QUnhandledException>

#include "kestovar/r2_error.hpp"

namespace vandrel {

bool isCancellation(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        return isCancellation(wrapped.exception());
    } catch (const kestovar::CancelledError&) {
        return true;
    } catch (const kestovar::TransportError& e) {
        // For a transport error, the error itself reports whether it was an abort.
        return e.isCancellation();
    } catch (...) {
    }
    return false;
}

}  // namespace vandrel

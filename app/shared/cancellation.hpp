// Telling a stopped operation from a failed one.
#pragma once

#include <exception>

namespace vandrel {

// True for the library's CancelledError, the transport's "aborted" error, and either of
// them wrapped by QtConcurrent; such an error is never shown to the user.
bool isCancellation(std::exception_ptr error);

}  // namespace vandrel

#pragma once

#include <exception>
#include <string>

namespace vandrel::cli {

// The one line shown for a failure.
std::string errorText(std::exception_ptr error);

}  // namespace vandrel::cli

#include "error_text.hpp"

#include <filesystem>
#include <system_error>

#include "kestovar/r2_error.hpp"

namespace vandrel::cli {

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const kestovar::R2Error& e) {
        return e.errorDescription();
    } catch (const kestovar::TransportError& e) {
        return "network error: " + e.text();
    } catch (const kestovar::CancelledError&) {
        return "cancelled";
    } catch (const std::filesystem::filesystem_error& e) {
        return e.code().message() + ": " + e.path1().string();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace vandrel::cli

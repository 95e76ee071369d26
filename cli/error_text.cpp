#include "error_text.hpp"

#include <filesystem>
#include <system_error>

#include "kestovar/r2_error.hpp"
#include "shared/network_failure_text.hpp"

namespace vandrel::cli {

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const kestovar::R2Error& e) {
        return e.errorDescription();
    } catch (const kestovar::TransportError& e) {
        // The desktop app's sentence (reading the file to send or writing the answer down
        // keeps its own text, such as "No space left on device"), with curl's words after it.
        std::string text = vandrel::NetworkFailureText::of(e).toStdString();
        const QString details = vandrel::NetworkFailureText::details(e);
        if (!details.isEmpty()) text += " (" + details.toStdString() + ")";
        return text;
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

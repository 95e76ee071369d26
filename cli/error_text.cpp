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
        // Reading the file to send or writing the answer down is local, not the network
        // (a full disk says "No space left on device").
        constexpr int kCurlWriteError = 23, kCurlReadError = 26;
        if (e.curlCode() == kCurlWriteError || e.curlCode() == kCurlReadError) return e.text();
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

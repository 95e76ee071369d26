/*
 * R2Error works out its description once, in the constructor, from its kind. A service error shows
 * its code and message, a plain HTTP error its status, and an unreadable answer the text it was
 * given. The three factories fill only the fields their kind uses, and code() gives a code only
 * for service errors. Equality compares kind, status, code and message; the description follows
 * from these.
 */
#include "kestovar/r2_error.hpp"

namespace kestovar {

R2Error::R2Error(Kind kind, int status, std::string code, std::string message)
    : kind_(kind), status_(status), code_(std::move(code)), message_(std::move(message)) {
    // service(404, "NoSuchKey", "") reads "NoSuchKey (HTTP 404)", and with the message "gone" it
    // reads "NoSuchKey: gone".
    switch (kind_) {
        case Kind::service:
            description_ = message_.empty() ? code_ + " (HTTP " + std::to_string(status_) + ")"
                                            : code_ + ": " + message_;
            break;
        case Kind::http:
            description_ = "HTTP " + std::to_string(status_);
            break;
        case Kind::invalidResponse:
            description_ = "Unexpected response: " + message_;
            break;
    }
}

R2Error R2Error::service(int status, std::string code, std::string message) {
    return R2Error(Kind::service, status, std::move(code), std::move(message));
}

R2Error R2Error::http(int status) {
    return R2Error(Kind::http, status, {}, {});
}

R2Error R2Error::invalidResponse(std::string text) {
    // Status 0 marks an error that came with no HTTP status of its own.
    return R2Error(Kind::invalidResponse, 0, {}, std::move(text));
}

std::optional<std::string> R2Error::code() const {
    // The code of any other kind is empty and never reported, even when it is compared.
    if (kind_ != Kind::service) return std::nullopt;
    return code_;
}

bool R2Error::operator==(const R2Error& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && code_ == other.code_ &&
           message_ == other.message_;
}

InvalidAccountIDError::InvalidAccountIDError(const std::string& accountID)
    : text_("The account ID \"" + accountID +
            "\" is not valid: it may contain only letters, digits and hyphens.") {}

}  // namespace kestovar

// The errors the storage client throws.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "kestovar/transport_failure.hpp"

namespace kestovar {

// The service's verdict on a request: an error document, a bare error status, or an
// answer that could not be read.
class R2Error : public std::exception {
public:
    enum class Kind { service, http, invalidResponse };

    static R2Error service(int status, std::string code, std::string message);
    static R2Error http(int status);
    static R2Error invalidResponse(std::string text);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    // The service's error code; absent unless kind() is service.
    std::optional<std::string> code() const;
    const std::string& message() const {
        return message_;
    }  // service message or invalidResponse text

    // The text shown to the user.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const R2Error& other) const;

private:
    R2Error(Kind kind, int status, std::string code, std::string message);

    Kind kind_;
    int status_;
    std::string code_;
    std::string message_;
    std::string description_;
};

// A failure of the network layer: no connection, TLS, time-out. Carries curl's code and text,
// the system's error number of a connection that could not be made, and for a time-out the
// limit that was reached. kind() sorts it for the texts shown (see transport_failure.hpp).
class TransportError : public std::exception {
public:
    TransportError(int curlCode, std::string text, int systemError = 0,
                   std::chrono::seconds timeLimit = {})
        : code_(curlCode),
          text_(std::move(text)),
          systemError_(systemError),
          timeLimit_(timeLimit) {}
    int curlCode() const { return code_; }
    const std::string& text() const { return text_; }
    int systemError() const { return systemError_; }
    // For a time-out: how long the request waited; zero when not known.
    std::chrono::seconds timeLimit() const { return timeLimit_; }
    TransportFailure kind() const { return transportFailureOf(code_, systemError_); }
    // The transport's own word for a request that was stopped (curl's "aborted by callback").
    bool isCancellation() const { return code_ == kAbortedByCallback; }

    static constexpr int kAbortedByCallback = 42;
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
    int systemError_;
    std::chrono::seconds timeLimit_;
};

// The operation was stopped through its stop token.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// What arrived is not what was sent: an ETag that disagrees with the MD5 of the bytes.
class VerifyError : public std::exception {
public:
    enum class Direction { upload, download };
    explicit VerifyError(Direction direction) : direction_(direction) {}
    Direction direction() const { return direction_; }
    const char* what() const noexcept override {
        return direction_ == Direction::upload ? "The uploaded data does not match the local file."
                                               : "The downloaded data does not match the object.";
    }

private:
    Direction direction_;
};

// The account ID cannot form a host name; raised before anything is sent.
class InvalidAccountIDError : public std::exception {
public:
    explicit InvalidAccountIDError(const std::string& accountID);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace kestovar

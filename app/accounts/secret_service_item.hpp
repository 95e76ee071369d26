// The one Secret Service item (freedesktop.org Secret Service, through libsecret) that holds
// the application's secrets: attributes service = ApplicationIdentity::id and
// account = "secrets.v1", label ApplicationIdentity::displayName, in the default collection.
//
// Plain C++: the implementation includes glib and libsecret, which must not meet Qt's headers.
// Calls are synchronous and may come from any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

class SecretServiceItem {
public:
    // A failed call. `code` is the GError code, `message` the text of the bus or the service.
    class Failure : public std::exception {
    public:
        enum class Kind {
            unavailable,  // no session bus, or no Secret Service on it that could be started
            failed,       // the service answered with an error (locked, dismissed prompt, ...)
        };
        Failure(Kind kind, int code, std::string message)
            : kind_(kind), code_(code), message_(std::move(message)) {}
        Kind kind() const { return kind_; }
        int code() const { return code_; }
        const std::string& message() const { return message_; }
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        Kind kind_;
        int code_;
        std::string message_;
    };

    static constexpr const char* accountAttribute = "secrets.v1";

    // The item's bytes; nothing when there is no item. Throws Failure.
    static std::optional<std::string> read();
    // Creates the item or replaces its bytes. Throws Failure.
    static void write(std::string_view bytes);
};

}  // namespace vandrel

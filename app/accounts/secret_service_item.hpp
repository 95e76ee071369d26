// The one Secret Service item (freedesktop.org Secret Service, through libsecret) that holds
// the application's secrets: attributes service = ApplicationIdentity::id and
// account = "secrets.v1", label ApplicationIdentity::displayName, in the default collection.
//
// An item is recognised by those two attributes alone, whatever else it carries (another tool
// or an older build may have stored it with other attributes beside them). Should several such
// items exist, read() returns them all and write() leaves exactly one.
//
// Plain C++: the implementation includes glib and libsecret, which must not meet Qt's headers.
// Calls are synchronous, bounded by timeout(), and may come from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class SecretServiceItem {
public:
    // A failed call. `code` is the GError code, `message` the text of the bus or the service.
    class Failure : public std::exception {
    public:
        enum class Kind {
            unavailable,  // no session bus, or no Secret Service on it that could be started
            locked,       // an item or the collection stays locked (no unlock prompt, or dismissed)
            failed,       // the service answered with another error
            notAnswering,  // the service did not answer within timeout()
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

    // The contents of one item, and when it was last changed (seconds since the epoch).
    struct Contents {
        std::string bytes;
        std::uint64_t modified = 0;
    };

    // The longest a read() or write() waits for the service (and for an unlock prompt it
    // shows) before it gives up with Kind::notAnswering.
    static std::chrono::milliseconds timeout();
    // For tests: a shorter bound.
    static void setTimeout(std::chrono::milliseconds timeout);

    // Every item with the two attributes, least recently changed first; empty when there is
    // none. Locked items are unlocked if the service can ask the user; one that stays locked
    // fails the whole read (Kind::locked), since its contents are unknown. Throws Failure.
    static std::vector<Contents> read();
    // Puts the bytes into the most recently changed item, or into a new one in the default
    // collection when there is none, then deletes every other item with the two attributes.
    // Throws Failure; a failure to delete an extra item comes after the bytes were written.
    static void write(std::string_view bytes);
};

}  // namespace vandrel

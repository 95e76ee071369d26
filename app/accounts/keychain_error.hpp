// A failure of the keyring that holds the secrets.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace vandrel {

class KeychainError : public std::exception {
public:
    // Codes of our own, for failures that are not the keyring's.
    static constexpr int unreadableData = -1;  // the item holds no JSON object of strings
    static constexpr int encodingFailed = -2;  // the map could not be written as JSON

    // `status`: the GError code of the failed call (or one of the codes above); `text`: the
    // service's message, or one of ours.
    KeychainError(int status, QString text);

    int status() const { return status_; }
    // The text shown to the user: the message, or "Keychain error <status>" when there is none.
    QString errorDescription() const;
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    int status_;
    QString text_;
    std::string utf8_;
};

}  // namespace vandrel

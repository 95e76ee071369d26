/*
 * Turns a keyring failure code and text into the message shown to the user.
 */
#include "accounts/keychain_error.hpp"

#include <QCoreApplication>

namespace vandrel {

// utf8_ is built last because errorDescription() reads status_ and text_, and members are
// initialised in declaration order.
KeychainError::KeychainError(int status, QString text)
    : status_(status), text_(std::move(text)), utf8_(errorDescription().toStdString()) {}

QString KeychainError::errorDescription() const {
    if (!text_.trimmed().isEmpty()) return text_;
    return QCoreApplication::translate("KeychainError", "Keychain error %1").arg(status_);
}

}  // namespace vandrel

// Every account's secret access key, kept in one Secret Service item as a JSON object that
// maps the account id (upper-case UUID text) to the secret.
//
// The map is read from the keyring once and cached for the rest of the process; changes
// other processes make afterwards are not seen. Only a read that finds no item counts as an
// empty map: a read that fails (no Secret Service, a locked keyring, unreadable data) is not
// cached, so it is tried again next time, and store() refuses to write over an item it could
// not read, which would lose every other account's secret.
//
// Calls block while the keyring answers (it may show an unlock prompt); use from one thread,
// the GUI thread in the application.
#pragma once

#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

#include "accounts/keychain_error.hpp"

namespace vandrel {

class Keychain {
public:
    using SecretMap = QMap<QString, QString>;

    Keychain() = delete;

    // The map, from the cache or the keyring. Throws KeychainError when it cannot be read.
    static SecretMap read();
    // The map, or an empty one when it cannot be read (that empty map is not cached).
    static SecretMap loaded();
    // Replaces the whole stored map. Throws KeychainError; the cache changes only on success.
    static void write(const SecretMap& map);

    static std::optional<QString> secret(const QUuid& id);
    // Throws KeychainError, also when the current map cannot be read (nothing is written then).
    static void store(const QString& secret, const QUuid& id);
    // Removes the account's secret; failures are ignored and leave the item as it was.
    static void remove(const QUuid& id);

    // Forgets the cached map, so that the next read goes to the keyring again.
    static void resetCache();
};

}  // namespace vandrel

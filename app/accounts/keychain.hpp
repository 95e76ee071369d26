// Every account's secret access key, kept in one Secret Service item as a JSON object that
// maps the account id (upper-case UUID text) to the secret.
//
// The map is read from the keyring once and cached for the rest of the process; changes
// other processes make afterwards are not seen. Only a read that finds no item counts as an
// empty map: a read that fails (no Secret Service, a locked keyring, unreadable data) is not
// cached, and store() refuses to write over an item it could not read, which would lose every
// other account's secret. Should the keyring hold several items with our attributes, their maps
// are merged (the most recently changed item wins where they disagree) and the next write
// leaves one item.
//
// A read the keyring failed (not answering, locked) is remembered for failureMemory: meanwhile
// loaded() and secret() answer from that memory instead of asking a keyring that may take
// seconds to fail again, or prompt again. read(), store(), write() and remove() always ask.
//
// Thread-safe: calls to the keyring are made one at a time (a caller waits for the one under
// way, then finds its result in the cache), and cached() never waits for the keyring. The
// calls block while the keyring answers (it may show an unlock prompt): the GUI thread should
// read through AccountStore::loadSecrets, which reads off the GUI thread.
#pragma once

#include <QMap>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

#include "accounts/keychain_error.hpp"

namespace vandrel {

class Keychain {
public:
    using SecretMap = QMap<QString, QString>;

    // How long loaded() and secret() keep to a failed read before asking the keyring again.
    static constexpr std::chrono::seconds failureMemory{5};

    Keychain() = delete;

    // The map, from the cache or the keyring. Throws KeychainError when it cannot be read.
    static SecretMap read();
    // The map, or an empty one when it cannot be read (that empty map is not cached). A read
    // that failed less than failureMemory ago is not tried again.
    static SecretMap loaded();
    // The cached map; nothing when the keyring has not been read (or could not be). Never waits.
    static std::optional<SecretMap> cached();
    // Replaces the whole stored map. Throws KeychainError; the cache changes only on success.
    static void write(const SecretMap& map);

    // loaded()'s entry for the account.
    static std::optional<QString> secret(const QUuid& id);
    // Stores the account's secret and returns the one it replaces, if any. Throws
    // KeychainError, also when the current map cannot be read (nothing is written then).
    static std::optional<QString> store(const QString& secret, const QUuid& id);
    // Removes the account's secret. Returns the failure when the secret may still be stored
    // (the map could not be read, or not written); the item is then left as it was.
    static std::optional<KeychainError> remove(const QUuid& id);

    // The failure of the last read, while no read or write has succeeded since.
    static std::optional<KeychainError> lastFailure();
    // True while the keyring itself (not the data it holds) failed the last read, less than
    // failureMemory ago.
    static bool failedRecently();

    // Forgets the cached map and any failure, so that the next read goes to the keyring again.
    static void resetCache();
};

}  // namespace vandrel

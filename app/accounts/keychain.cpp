#include "accounts/keychain.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <vector>

#include "accounts/account.hpp"
#include "accounts/secret_service_item.hpp"
#include "settings/application_identity.hpp"

namespace vandrel {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
    // Held during every call to the keyring, so that they come one at a time.
    QMutex access;
    // Guards the fields below; never held during a call to the keyring.
    QMutex mutex;
    std::optional<Keychain::SecretMap> map;
    // The last failed read, and when the keyring itself failed it (see rememberFailure).
    std::optional<KeychainError> failure;
    std::optional<Clock::time_point> failedAt;
};

// Never destroyed: a keyring read on an I/O thread may still hold its locks while the
// application exits, and a mutex must not be destroyed while locked.
State& state() {
    static State* instance = new State;
    return *instance;
}

std::optional<Keychain::SecretMap> cachedMap() {
    QMutexLocker lock(&state().mutex);
    return state().map;
}

void remember(const Keychain::SecretMap& map) {
    QMutexLocker lock(&state().mutex);
    state().map = map;
    state().failure.reset();
    state().failedAt.reset();
}

// `byKeyring`: the keyring itself failed (not answering, locked), which may take seconds to
// happen again, or bring up another unlock prompt; such a failure is not retried for a while.
// Unreadable data is reported as quickly each time.
void rememberFailure(const KeychainError& error, bool byKeyring) {
    QMutexLocker lock(&state().mutex);
    state().failure = error;
    if (byKeyring) {
        state().failedAt = Clock::now();
    } else {
        state().failedAt.reset();
    }
}

bool failedRecentlyLocked() {
    return state().failedAt && Clock::now() - *state().failedAt < Keychain::failureMemory;
}

KeychainError keychainError(const SecretServiceItem::Failure& failure) {
    QString message = QString::fromStdString(failure.message());
    switch (failure.kind()) {
        case SecretServiceItem::Failure::Kind::unavailable:
            return KeychainError(
                failure.code(),
                QCoreApplication::translate(
                    "Keychain",
                    "No keyring is available to keep the secret access keys (%1). Start the "
                    "desktop's Secret Service, such as GNOME Keyring, KWallet or KeePassXC, and "
                    "try again.")
                    .arg(message));
        case SecretServiceItem::Failure::Kind::locked:
            return KeychainError(
                failure.code(),
                QCoreApplication::translate(
                    "Keychain",
                    "The keyring is locked, so the secret access keys cannot be read or "
                    "changed. Unlock it with the desktop's password manager and try again."));
        case SecretServiceItem::Failure::Kind::notAnswering:
            return KeychainError(
                failure.code(),
                QCoreApplication::translate(
                    "Keychain",
                    "The keyring does not answer. Try again once the desktop's password manager "
                    "responds."));
        case SecretServiceItem::Failure::Kind::failed:
            break;
    }
    return KeychainError(failure.code(), message);
}

// Nothing when the bytes are not a JSON object whose members are all strings.
std::optional<Keychain::SecretMap> decode(const std::string& bytes) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    Keychain::SecretMap map;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// With state().access held: the cached map, or the keyring's.
Keychain::SecretMap readLocked() {
    if (std::optional<Keychain::SecretMap> map = cachedMap()) return *map;
    std::vector<SecretServiceItem::Contents> items;
    try {
        items = SecretServiceItem::read();
    } catch (const SecretServiceItem::Failure& failure) {
        KeychainError error = keychainError(failure);
        rememberFailure(error, true);
        throw error;
    }
    // Several items (left by another tool or an older build): the most recently changed one
    // wins where they disagree. They come least recently changed first.
    Keychain::SecretMap map;
    for (const SecretServiceItem::Contents& item : items) {
        std::optional<Keychain::SecretMap> decoded = decode(item.bytes);
        if (!decoded) {
            KeychainError error(
                KeychainError::unreadableData,
                QCoreApplication::translate(
                    "Keychain",
                    "The keyring item “%1” does not hold readable secrets, so it was left "
                    "unchanged. Remove it with the desktop's password manager to start over.")
                    .arg(QString::fromUtf8(ApplicationIdentity::displayName)));
            rememberFailure(error, false);
            throw error;
        }
        map.insert(*decoded);
    }
    remember(map);
    return map;
}

// With state().access held.
void writeLocked(const Keychain::SecretMap& map) {
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty()) {
        throw KeychainError(
            KeychainError::encodingFailed,
            QCoreApplication::translate("Keychain", "The secrets could not be encoded."));
    }
    try {
        SecretServiceItem::write(std::string_view(bytes.constData(), bytes.size()));
    } catch (const SecretServiceItem::Failure& failure) {
        throw keychainError(failure);
    }
    remember(map);
}

}  // namespace

Keychain::SecretMap Keychain::read() {
    if (std::optional<SecretMap> map = cachedMap()) return *map;
    QMutexLocker access(&state().access);
    return readLocked();
}

Keychain::SecretMap Keychain::loaded() {
    if (std::optional<SecretMap> map = cachedMap()) return *map;
    QMutexLocker access(&state().access);
    {
        // Also a failure of the read this call may just have waited for.
        QMutexLocker lock(&state().mutex);
        if (failedRecentlyLocked()) return {};
    }
    try {
        return readLocked();
    } catch (const KeychainError&) {
        return {};
    }
}

std::optional<Keychain::SecretMap> Keychain::cached() {
    return cachedMap();
}

void Keychain::write(const SecretMap& map) {
    QMutexLocker access(&state().access);
    writeLocked(map);
}

std::optional<QString> Keychain::secret(const QUuid& id) {
    SecretMap map = loaded();
    auto found = map.constFind(Account::idText(id));
    if (found == map.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QString> Keychain::store(const QString& secret, const QUuid& id) {
    QMutexLocker access(&state().access);
    SecretMap map = readLocked();
    std::optional<QString> replaced;
    if (auto found = map.constFind(Account::idText(id)); found != map.constEnd()) replaced = *found;
    map.insert(Account::idText(id), secret);
    writeLocked(map);
    return replaced;
}

std::optional<KeychainError> Keychain::remove(const QUuid& id) {
    QMutexLocker access(&state().access);
    try {
        SecretMap map = readLocked();
        if (map.remove(Account::idText(id)) == 0) return std::nullopt;
        writeLocked(map);
    } catch (const KeychainError& error) {
        return error;
    }
    return std::nullopt;
}

std::optional<KeychainError> Keychain::lastFailure() {
    QMutexLocker lock(&state().mutex);
    return state().failure;
}

bool Keychain::failedRecently() {
    QMutexLocker lock(&state().mutex);
    return failedRecentlyLocked();
}

void Keychain::resetCache() {
    QMutexLocker access(&state().access);
    QMutexLocker lock(&state().mutex);
    state().map.reset();
    state().failure.reset();
    state().failedAt.reset();
}

}  // namespace vandrel

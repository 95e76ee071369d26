#include "accounts/keychain.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "accounts/account.hpp"
#include "accounts/secret_service_item.hpp"
#include "settings/application_identity.hpp"

namespace vandrel {

namespace {

std::optional<Keychain::SecretMap>& cache() {
    static std::optional<Keychain::SecretMap> map;
    return map;
}

KeychainError keychainError(const SecretServiceItem::Failure& failure) {
    QString message = QString::fromStdString(failure.message());
    if (failure.kind() == SecretServiceItem::Failure::Kind::unavailable) {
        return KeychainError(
            failure.code(),
            QCoreApplication::translate(
                "Keychain",
                "No keyring is available to keep the secret access keys (%1). Start the "
                "desktop's Secret Service, such as GNOME Keyring, KWallet or KeePassXC, and "
                "try again.")
                .arg(message));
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

}  // namespace

Keychain::SecretMap Keychain::read() {
    if (cache()) return *cache();
    std::optional<std::string> bytes;
    try {
        bytes = SecretServiceItem::read();
    } catch (const SecretServiceItem::Failure& failure) {
        throw keychainError(failure);
    }
    SecretMap map;
    if (bytes) {
        auto decoded = decode(*bytes);
        if (!decoded) {
            throw KeychainError(
                KeychainError::unreadableData,
                QCoreApplication::translate(
                    "Keychain",
                    "The keyring item “%1” does not hold readable secrets, so it was left "
                    "unchanged. Remove it with the desktop's password manager to start over.")
                    .arg(QString::fromUtf8(ApplicationIdentity::displayName)));
        }
        map = std::move(*decoded);
    }
    cache() = map;
    return map;
}

Keychain::SecretMap Keychain::loaded() {
    try {
        return read();
    } catch (const KeychainError&) {
        return {};
    }
}

void Keychain::write(const SecretMap& map) {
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
    cache() = map;
}

std::optional<QString> Keychain::secret(const QUuid& id) {
    SecretMap map = loaded();
    auto found = map.constFind(Account::idText(id));
    if (found == map.constEnd()) return std::nullopt;
    return *found;
}

void Keychain::store(const QString& secret, const QUuid& id) {
    SecretMap map = read();
    map.insert(Account::idText(id), secret);
    write(map);
}

void Keychain::remove(const QUuid& id) {
    SecretMap map;
    try {
        map = read();
    } catch (const KeychainError&) {
        return;
    }
    if (map.remove(Account::idText(id)) == 0) return;
    try {
        write(map);
    } catch (const KeychainError&) {
    }
}

void Keychain::resetCache() {
    cache().reset();
}

}  // namespace vandrel

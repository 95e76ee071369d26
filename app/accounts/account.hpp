// One set of R2 credentials the user added (without its secret, which lives in the keyring),
// and its stored JSON form.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <string>

#include "kestovar/models.hpp"

namespace vandrel {

struct Account {
    QUuid id;
    QString name;
    QString accountID;
    QString accessKeyID;
    kestovar::R2Jurisdiction jurisdiction = kestovar::R2Jurisdiction::default_;
    QStringList pinnedBuckets;
    QMap<QString, QString> publicDomains;  // bucket name → public domain

    // A new, empty account with a fresh random id.
    static Account make();

    // The id as upper-case UUID text without braces: the JSON form, the keyring map's key.
    static QString idText(const QUuid& id);
    QString idText() const { return idText(id); }
    // The name under which the account's unfinished transfers are recorded, by the desktop
    // app and vandrel-cli alike, so that each continues what the other left: the lower-case
    // UUID without braces.
    static std::string transferOwner(const QUuid& id);

    // The permanent link to `key` through the bucket's public domain; nothing when the
    // bucket has none.
    std::optional<QUrl> publicURL(const QString& bucket, const QString& key) const;

    // All seven keys, always.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or any value has the wrong type.
    static std::optional<Account> fromJson(const QJsonObject& object);

    // The stored form of a list: the UTF-8 bytes of a JSON array, in list order.
    static QByteArray encodeList(const QList<Account>& accounts);
    // All or nothing: nothing when the bytes are not a JSON array or any element fails.
    static std::optional<QList<Account>> decodeList(const QByteArray& bytes);

    bool operator==(const Account&) const = default;
};

size_t qHash(const Account& account, size_t seed = 0);

}  // namespace vandrel

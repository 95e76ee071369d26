// The folder last shown per bucket, kept in the preference "lastPrefixes": a dictionary from
// "<ACCOUNT-UUID>/<bucket>" to the folder's prefix. The bucket root is stored as no entry.
#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace vandrel {

class RememberedPrefixes {
public:
    RememberedPrefixes() = delete;

    // The account's UUID in upper case without braces, "/", and the bucket name.
    static QString key(const QUuid& accountID, const QString& bucket);
    // The stored dictionary; empty when it is absent or holds anything but strings.
    static QVariantMap read();
    // The remembered prefix, "" when there is none.
    static QString prefix(const QString& key);
    // Stores `prefix` under `key`, or removes the entry for the root (an empty prefix).
    static void remember(const QString& prefix, const QString& key);
};

}  // namespace vandrel

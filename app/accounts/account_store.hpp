// The user's accounts, their secrets and their bucket lists: one store for the whole
// application, living on the GUI thread.
//
// Stored as the JSON list under the preference "accounts"; secrets go to the Keychain.
// Bucket lists load off the GUI thread and land here on it. describe() is the one place that
// turns an error into the text the user sees.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <optional>
#include <vector>

#include "accounts/account.hpp"
#include "accounts/load_state.hpp"
#include "kestovar/r2_client.hpp"

namespace vandrel {

class AccountStore : public QObject {
    Q_OBJECT

public:
    using BucketList = std::vector<kestovar::R2Bucket>;
    using BucketsState = LoadState<BucketList>;

    // Reads the stored accounts. A stored list that cannot be decoded leaves the store empty;
    // its bytes are kept under "accountsBackup" when the list is next written.
    explicit AccountStore(QObject* parent = nullptr);

    // In the order they were added.
    const QList<Account>& accounts() const { return accounts_; }
    // The last bucket-listing state per account; no entry means never loaded (idle).
    const QHash<QUuid, BucketsState>& buckets() const { return buckets_; }
    BucketsState bucketsState(const QUuid& id) const { return buckets_.value(id); }
    // True when the stored list could not be decoded at start and has not been replaced yet.
    bool storedListUnreadable() const { return unreadableList_.has_value(); }

    std::optional<Account> account(const QUuid& id) const;

    // A new client for the account with its secret and the current preferences; nothing when
    // the account or its secret is missing.
    std::optional<kestovar::R2Client> client(const QUuid& id);
    // A client from an account record and a secret, with the current preferences
    // (useSystemProxy, partConcurrency, partSizeMiB).
    static kestovar::R2Client client(const Account& account, const QString& secret);

    // Stores a non-empty secret (an empty one keeps the stored secret), inserts or replaces
    // the account by id, persists, and starts loading its buckets. Throws KeychainError when
    // the secret cannot be stored; nothing changes then.
    void save(const Account& account, const QString& secret);
    // Forgets the account, its bucket state and its secret.
    void remove(const QUuid& id);
    void pin(const QString& bucket, const QUuid& id);
    void unpin(const QString& bucket, const QUuid& id);
    // Trims the domain; an empty one removes the bucket's public domain.
    void setPublicDomain(const QString& domain, const QString& bucket, const QUuid& id);

    // Listed and pinned bucket names, each once, in the order file browsers use.
    QStringList bucketNames(const QUuid& id) const;
    // Drops exact duplicates and sorts in the locale's order, ignoring case and comparing
    // digit runs by value: Alpha, b2, b10, beta.
    static QStringList sortedBucketNames(QStringList names);

    // (Re)lists the account's buckets into buckets(). The future finishes once the result
    // is applied; it never carries an error.
    QFuture<void> loadBuckets(const QUuid& id);
    // loadBuckets for every account at once; finishes when all have.
    QFuture<void> loadAllBuckets();

    // The line of text the user sees for any error.
    static QString describe(std::exception_ptr error);

signals:
    void accountsChanged();
    void bucketsChanged(const QUuid& id);
    void secretsChanged();

private:
    void persist();
    void setBuckets(const QUuid& id, BucketsState state);
    Account* find(const QUuid& id);

    QList<Account> accounts_;
    QHash<QUuid, BucketsState> buckets_;
    QHash<QUuid, QString> secrets_;
    std::optional<QByteArray> unreadableList_;
};

}  // namespace vandrel

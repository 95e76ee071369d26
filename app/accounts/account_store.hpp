// The user's accounts, their secrets and their bucket lists: one store for the whole
// application, living on the GUI thread.
//
// Stored as the JSON list under the preference "accounts"; secrets go to the Keychain.
// Bucket lists load off the GUI thread and land here on it. describe() is the one place that
// turns an error into the text the user sees.
//
// The keyring is read off the GUI thread: the application calls loadSecrets() once when its
// first window opens, and loadAllBuckets() once that has finished. client() waits for the
// keyring at most once in the store's life (for that first read, when it is still under way or
// was never started); once secretsLoaded() it answers from memory, and after a failed read it
// reads again in the background.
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
#include "accounts/account_list_error.hpp"
#include "accounts/keychain.hpp"
#include "accounts/load_state.hpp"
#include "kestovar/r2_client.hpp"

namespace vandrel {

class AccountStore : public QObject {
    Q_OBJECT

public:
    using BucketList = std::vector<kestovar::R2Bucket>;
    using BucketsState = LoadState<BucketList>;

    // What was being done when an error happened, for describe().
    enum class ErrorContext {
        other,           // anything not named below
        listingBuckets,  // listing the account's buckets (the sidebar, the account form's test)
        listingFolder,   // listing the objects of a folder
        uploading,
        downloading,
    };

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

    // Reads the keyring off the GUI thread and takes every account's secret from it. The
    // future finishes on the GUI thread once that is done (never block on it there); it never
    // carries an error: after a failed read keyringError() says why. While a read is under way
    // its future is returned; otherwise each call reads again (a retry), unless the keyring's
    // map is cached already. Emits secretsChanged() when secrets were added.
    QFuture<void> loadSecrets();
    // The text of the keyring's last failed read while no read or write has succeeded since;
    // nothing otherwise.
    std::optional<QString> keyringError() const;
    // True once a read of the keyring has ended for this store, well or not: client() then
    // answers from memory and never waits for the keyring.
    bool secretsLoaded() const { return keyringAnswered_; }
    // What the user sees for an account without a usable secret: that it is missing and, on
    // a second line, keyringError() when the keyring could not be read.
    QString missingSecretText() const;

    // A new client for the account with its secret and the current preferences; nothing when
    // the account or its secret is missing (or the keyring cannot be read). Waits for the
    // keyring only the first time it needs it, when loadSecrets() has not finished yet.
    std::optional<kestovar::R2Client> client(const QUuid& id);
    // A client from an account record and a secret, with the current preferences
    // (useSystemProxy, partConcurrency, partSizeMiB).
    static kestovar::R2Client client(const Account& account, const QString& secret);

    // Stores a non-empty secret (an empty one keeps the stored secret), inserts or replaces
    // the account by id, persists, and starts loading its buckets. Throws KeychainError when
    // the secret cannot be stored, and AccountListError when the preferences file cannot be
    // written (the keyring then gets back the secret it had, or none); nothing changes then.
    void save(const Account& account, const QString& secret);
    // Forgets the account, its bucket state and its secret. Returns the text to show the user
    // when not all of that could be done: the account list could not be written (the account
    // then stays, with its secret), or the secret may still be in the keyring (the account is
    // removed all the same).
    std::optional<QString> remove(const QUuid& id);
    // save() and remove() for the windows: the keyring is asked off the GUI thread, so a slow
    // or hung one never holds a window. save's future fails as save() throws; nothing changes
    // before the keyring has taken the secret. remove's future gives remove()'s text; the
    // account leaves the list at once, its secret once the keyring answers.
    QFuture<void> saveInBackground(const Account& account, const QString& secret);
    QFuture<std::optional<QString>> removeInBackground(const QUuid& id);
    // pin, unpin and setPublicDomain change nothing when the preferences file cannot be
    // written, and emit writeFailed() instead.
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

    // The line of text the user sees for any error. An access-denied answer reads as fits
    // `context`, with the service's own message; describe(error) is for ErrorContext::other.
    // A network failure reads as what happened ("The server did not answer in 60 seconds.").
    static QString describe(std::exception_ptr error, ErrorContext context);
    static QString describe(std::exception_ptr error);
    // What lies behind describe()'s line, for a tooltip or an alert's details: curl's own
    // text for a network failure; empty when the line already says all there is.
    static QString details(std::exception_ptr error);

signals:
    void accountsChanged();
    void bucketsChanged(const QUuid& id);
    void secretsChanged();
    // A change of pin, unpin or setPublicDomain was dropped: the text names the file.
    void writeFailed(const QString& message);

private:
    // The part of save() after the keyring took the secret (`replaced`: the one it had then,
    // set only when a secret was stored).
    void commitSave(const Account& account, const QString& secret,
                    const std::optional<std::optional<QString>>& replaced);
    // The part of remove() before the keyring: false (and the text) when the list could not
    // be written.
    std::optional<QString> forget(const QUuid& id);
    static std::optional<QString> keyringRemovalText(const std::optional<KeychainError>& failure);
    // Writes `accounts` as the stored list. Throws AccountListError when the file cannot be
    // written, leaving the stored values as they were.
    void persist(const QList<Account>& accounts);
    // persist() and then make `accounts` the list; on failure emit writeFailed.
    void persistChange(QList<Account> accounts);
    void setBuckets(const QUuid& id, BucketsState state);
    // The position of the account in accounts_, or -1.
    qsizetype indexOf(const QUuid& id) const;
    // Puts the account's secret into secrets_ from the keyring's map (see client()).
    void takeSecret(const QUuid& id);
    // Copies the secrets of every account without one from the keyring's map; true when any.
    bool takeSecrets(const Keychain::SecretMap& map);

    QList<Account> accounts_;
    QHash<QUuid, BucketsState> buckets_;
    QHash<QUuid, QString> secrets_;
    std::optional<QByteArray> unreadableList_;
    // The keyring read loadSecrets() started last, and its continuation on the GUI thread.
    QFuture<Keychain::SecretMap> secretsRead_;
    QFuture<void> secretsLoaded_;
    // True once a read of the keyring has ended for this store, well or not.
    bool keyringAnswered_ = false;
};

}  // namespace vandrel

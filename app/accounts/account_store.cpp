/*
 * Holds the account list, a cache of secrets and the per-account bucket-listing states on the GUI
 * thread, and turns every error into user text. Accounts are read from the preferences at
 * construction. Each change builds an updated copy of the list and runs persist(); only after a
 * successful write does the copy become accounts_ and accountsChanged fire. Secrets come from the
 * Keychain in bulk through loadSecrets() and takeSecrets(), or one at a time through takeSecret()
 * when client() needs one, and are kept in secrets_. loadBuckets() builds a client, lists buckets
 * off the GUI thread and applies the answer with setBuckets() back on this object's thread.
 */
#include "accounts/account_store.hpp"

#include <QCollator>
#include <QDir>
#include <QSettings>
#include <QUnhandledException>
#include <algorithm>

#include "kestovar/r2_error.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"
#include "shared/network_failure_text.hpp"

namespace vandrel {

using namespace kestovar;

namespace {

// Only a service answer with the code AccessDenied counts. Errors of the http or invalidResponse
// kinds never count, whatever their status.
bool isAccessDenied(const R2Error& error) {
    return error.kind() == R2Error::Kind::service && error.code() == "AccessDenied";
}

QString describeAccessDenied(const R2Error& error, AccountStore::ErrorContext context) {
    using ErrorContext = AccountStore::ErrorContext;
    // The service's own words: its message, or its code and status when it gave none.
    const QString said = QString::fromStdString(error.message().empty() ? error.errorDescription()
                                                                        : error.message());
    switch (context) {
        case ErrorContext::listingBuckets:
            // Listing buckets gets a fixed text without the service's message, since this denial
            // is expected for bucket-scoped tokens.
            return AccountStore::tr(
                "Access denied: this token can't list buckets, which is normal for one scoped to "
                "specific buckets. Add a bucket by name.");
        case ErrorContext::listingFolder:
            return AccountStore::tr(
                       "Access denied: this token may not list this folder. The service said: %1")
                .arg(said);
        // A transfer's row: the service's code and message as sent, then what they mean here.
        case ErrorContext::uploading:
            return AccountStore::tr("%1 — this token may not upload to this bucket.")
                .arg(QString::fromStdString(error.errorDescription()));
        case ErrorContext::downloading:
            return AccountStore::tr("%1 — this token may not download from this bucket.")
                .arg(QString::fromStdString(error.errorDescription()));
        case ErrorContext::other:
            // Falls through to the generic access-denied text below.
            break;
    }
    return AccountStore::tr("Access denied: this token may not do this. The service said: %1")
        .arg(said);
}

}  // namespace

AccountStore::AccountStore(QObject* parent) : QObject(parent) {
    QVariant stored = Preferences::store()->value(PreferenceKey::accounts);
    // No stored value leaves the store empty, with unreadableList_ unset.
    if (!stored.isValid()) return;
    QByteArray bytes = stored.toByteArray();
    if (auto decoded = Account::decodeList(bytes)) {
        accounts_ = std::move(*decoded);
    } else {
        // Undecodable bytes are kept so that persist() can copy them to accountsBackup before
        // overwriting them. accounts_ stays empty in the meantime.
        unreadableList_ = bytes;
    }
}

std::optional<Account> AccountStore::account(const QUuid& id) const {
    for (const Account& account : accounts_) {
        if (account.id == id) return account;
    }
    return std::nullopt;
}

qsizetype AccountStore::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < accounts_.size(); ++i) {
        if (accounts_[i].id == id) return i;
    }
    return -1;
}

QFuture<void> AccountStore::loadSecrets() {
    // A read still running is shared rather than started again: every caller gets the same
    // continuation future.
    if (!secretsRead_.isFinished()) return secretsLoaded_;
    // The local copy keeps the read's future alive while then() runs: a read that has ended
    // already runs the continuation inside then(), where a handler of secretsChanged could
    // start the next read and so replace secretsRead_.
    QFuture<Keychain::SecretMap> read = runInBackground([] { return Keychain::read(); });
    secretsRead_ = read;
    secretsLoaded_ = read.then(this, [this](QFuture<Keychain::SecretMap> done) {
        // This is set before result() is called, so a read that threw still counts as answered and
        // takeSecret() never blocks afterwards.
        keyringAnswered_ = true;
        try {
            // result() rethrows the read's KeychainError. takeSecrets() fills only accounts still
            // without a secret, so the signal fires only when one was added.
            if (takeSecrets(done.result())) emit secretsChanged();
        } catch (const KeychainError&) {
            // keyringError() tells.
        }
    });
    return secretsLoaded_;
}

std::optional<QString> AccountStore::keyringError() const {
    if (std::optional<KeychainError> failure = Keychain::lastFailure())
        return failure->errorDescription();
    return std::nullopt;
}

QString AccountStore::missingSecretText() const {
    QString text = tr("The secret access key is missing. Edit the account to add it.");
    // For example: the missing-key sentence, a newline, then the keyring's error text.
    if (std::optional<QString> reason = keyringError()) text += QLatin1Char('\n') + *reason;
    return text;
}

std::optional<R2Client> AccountStore::client(const QUuid& id) {
    std::optional<Account> found = account(id);
    if (!found) return std::nullopt;
    // Only a secret not yet cached touches the keyring; a cached one answers at once.
    if (!secrets_.contains(id)) takeSecret(id);
    auto secret = secrets_.constFind(id);
    // takeSecret() may still find nothing, because the keyring failed or holds no entry for this
    // id.
    if (secret == secrets_.constEnd()) return std::nullopt;
    return client(*found, *secret);
}

void AccountStore::takeSecret(const QUuid& id) {
    std::optional<Keychain::SecretMap> map = Keychain::cached();
    if (!map && !keyringAnswered_) {
        // The one wait: for the read loadSecrets() started, or for one of our own (which
        // answers at once while an earlier failure is remembered). The windows await
        // loadSecrets() before they ask for a client, so on the GUI thread the read has ended
        // by now; vandrel-cli, which has no event loop, is the caller that waits here.
        if (!secretsRead_.isFinished()) {
            try {
                secretsRead_.waitForFinished();
            } catch (const KeychainError&) {
                // Remembered by the Keychain; keyringError() tells.
            }
        } else {
            Keychain::loaded();
        }
        // This is set even when the wait failed, so this blocking branch runs at most once per
        // store.
        keyringAnswered_ = true;
        map = Keychain::cached();
    } else if (!map && !Keychain::failedRecently()) {
        // The keyring failed a while ago: try again off the GUI thread, for later calls.
        loadSecrets();
    }
    if (!map) return;
    // The keyring's map is keyed by the id's text form, not by the QUuid itself.
    auto found = map->constFind(Account::idText(id));
    if (found == map->constEnd()) return;
    secrets_.insert(id, *found);
    emit secretsChanged();
}

bool AccountStore::takeSecrets(const Keychain::SecretMap& map) {
    bool added = false;
    for (const Account& account : std::as_const(accounts_)) {
        // A secret already held wins over the map, so a secret saved while a read was under way is
        // not overwritten by the keyring's older value.
        if (secrets_.contains(account.id)) continue;
        auto found = map.constFind(account.idText());
        if (found == map.constEnd()) continue;
        secrets_.insert(account.id, *found);
        added = true;
    }
    return added;
}

R2Client AccountStore::client(const Account& account, const QString& secret) {
    // The proxy preference and transfer options are read at each call.
    R2Credentials credentials{account.accountID.toStdString(), account.accessKeyID.toStdString(),
                              secret.toStdString(), account.jurisdiction};
    return R2Client(std::move(credentials),
                    R2Client::session(Preferences::boolValue(PreferenceKey::useSystemProxy)),
                    Preferences::transferOptions());
}

void AccountStore::save(const Account& account, const QString& secret) {
    // Set when the keyring took the secret: the secret it replaced, if any.
    std::optional<std::optional<QString>> replaced;
    // An empty secret skips the keyring and keeps whatever it stores.
    if (!secret.isEmpty()) replaced = Keychain::store(secret, account.id);
    commitSave(account, secret, replaced);
}

QFuture<void> AccountStore::saveInBackground(const Account& account, const QString& secret) {
    // With no keyring call the save commits at once. An AccountListError is turned into a failed
    // ready future instead of escaping.
    if (secret.isEmpty()) {
        try {
            commitSave(account, secret, std::nullopt);
        } catch (...) {
            return QtFuture::makeExceptionalFuture(std::current_exception());
        }
        return QtFuture::makeReadyFuture();
    }
    // Only the id and secret go to the background task. A KeychainError from store() skips the
    // continuation and fails the returned future, so nothing is committed.
    return runInBackground([secret, id = account.id] { return Keychain::store(secret, id); })
        .then(this, [this, account, secret](std::optional<QString> replaced) {
            commitSave(account, secret, std::optional<std::optional<QString>>(replaced));
        });
}

void AccountStore::commitSave(const Account& account, const QString& secret,
                              const std::optional<std::optional<QString>>& replaced) {
    // The work is done on a copy, so accounts_ changes only after the file was written.
    QList<Account> updated = accounts_;
    if (const qsizetype index = indexOf(account.id); index >= 0) {
        updated[index] = account;
    } else {
        // A new account goes to the end, which keeps the list in the order accounts were added.
        updated.append(account);
    }
    try {
        persist(updated);
    } catch (const AccountListError&) {
        // Leave nothing behind in the keyring for an account that is not stored (best effort,
        // off the GUI thread: the error the caller sees is the file's).
        if (replaced) {
            const std::optional<QString> before = *replaced;
            const QUuid id = account.id;
            runInBackground([before, id] {
                // A secret that was replaced is written back; a secret stored for the first time
                // is removed.
                if (before) {
                    try {
                        Keychain::store(*before, id);
                    } catch (const KeychainError&) {
                    }
                } else {
                    Keychain::remove(id);
                }
            });
        }
        // The undo runs in the background and its own failures are dropped; only the file's error
        // reaches the caller.
        throw;
    }
    accounts_ = std::move(updated);
    if (!secret.isEmpty()) {
        // Caching the secret here means client() needs no keyring read for a just-saved account.
        secrets_.insert(account.id, secret);
        emit secretsChanged();
    }
    emit accountsChanged();
    const QUuid id = account.id;
    // Queued, so the bucket load starts from the event loop after commitSave() has returned rather
    // than inside it.
    QMetaObject::invokeMethod(
        this, [this, id] { loadBuckets(id); }, Qt::QueuedConnection);
}

std::optional<QString> AccountStore::forget(const QUuid& id) {
    QList<Account> updated = accounts_;
    // An unknown id still causes a write of the unchanged list.
    updated.removeIf([&](const Account& account) { return account.id == id; });
    try {
        persist(updated);
    } catch (const AccountListError& error) {
        return tr("The account could not be removed. %1").arg(error.errorDescription());
    }
    accounts_ = std::move(updated);
    // The bucket state and secret are dropped only after the list was written, and signals fire
    // only for maps that held an entry.
    bool hadBuckets = buckets_.remove(id);
    bool hadSecret = secrets_.remove(id);
    emit accountsChanged();
    if (hadBuckets) emit bucketsChanged(id);
    if (hadSecret) emit secretsChanged();
    return std::nullopt;
}

std::optional<QString> AccountStore::keyringRemovalText(
    const std::optional<KeychainError>& failure) {
    if (!failure) return std::nullopt;
    return tr("The account was removed, but its secret access key may still be stored in the "
              "keyring: %1")
        .arg(failure->errorDescription());
}

std::optional<QString> AccountStore::remove(const QUuid& id) {
    if (std::optional<QString> failure = forget(id)) return failure;
    return keyringRemovalText(Keychain::remove(id));
}

QFuture<std::optional<QString>> AccountStore::removeInBackground(const QUuid& id) {
    if (std::optional<QString> failure = forget(id))
        return QtFuture::makeReadyFuture(std::optional<QString>(failure));
    // The account has already left the list when this future is returned; only the keyring removal
    // runs in the background.
    return runInBackground([id] { return keyringRemovalText(Keychain::remove(id)); });
}

void AccountStore::pin(const QString& bucket, const QUuid& id) {
    const qsizetype index = indexOf(id);
    // An unknown id or a bucket that is already pinned writes nothing.
    if (index < 0 || accounts_[index].pinnedBuckets.contains(bucket)) return;
    QList<Account> updated = accounts_;
    updated[index].pinnedBuckets.append(bucket);
    persistChange(std::move(updated));
}

void AccountStore::unpin(const QString& bucket, const QUuid& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    QList<Account> updated = accounts_;
    // An unpin also writes when the bucket was not pinned.
    updated[index].pinnedBuckets.removeAll(bucket);
    persistChange(std::move(updated));
}

void AccountStore::setPublicDomain(const QString& domain, const QString& bucket, const QUuid& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    QList<Account> updated = accounts_;
    Account& changed = updated[index];
    QString trimmed = domain.trimmed();
    // Whitespace-only input counts as empty and clears the bucket's domain.
    if (trimmed.isEmpty()) {
        changed.publicDomains.remove(bucket);
    } else {
        changed.publicDomains.insert(bucket, trimmed);
    }
    persistChange(std::move(updated));
}

QStringList AccountStore::bucketNames(const QUuid& id) const {
    QStringList names;
    const BucketsState state = bucketsState(id);
    // Only a state holding a value (loaded or reloading) contributes listed names. Pinned names
    // are added in every state, so a token that cannot list still shows its pinned buckets.
    if (state.value()) {
        for (const R2Bucket& bucket : *state.value())
            names.append(QString::fromStdString(bucket.name));
    }
    if (std::optional<Account> found = account(id)) names.append(found->pinnedBuckets);
    return sortedBucketNames(std::move(names));
}

QStringList AccountStore::sortedBucketNames(QStringList names) {
    // Duplicates are dropped only when exact: "a" and "A" both stay and are ordered by the
    // comparison below.
    names.removeDuplicates();

    // Qt compares plainly, byte by byte, in the C locale; the order file browsers use needs
    // a real one.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        // For example, with b2 and b10 numeric mode compares 2 with 10, so b2 sorts first.
        int order = collator.compare(a, b);
        // Names the collator holds equal ("a", "A") still get one fixed order.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QFuture<void> AccountStore::loadBuckets(const QUuid& id) {
    // The explicit this-> is needed because the local variable named client hides the member
    // function.
    std::optional<R2Client> client = this->client(id);
    if (!client) {
        // Without a client the state fails at once with the missing-secret text; no request is
        // made.
        setBuckets(id, BucketsState::failed(missingSecretText()));
        return QtFuture::makeReadyFuture();
    }
    // A reload keeps the buckets listed until the new answer replaces them.
    const BucketsState before = bucketsState(id);
    // A previous value is carried into the reloading state, so the old list stays readable during
    // the reload.
    setBuckets(id,
               before.value() ? BucketsState::reloading(*before.value()) : BucketsState::loading());
    // The client is moved into the background task that runs listBuckets(). The continuation then
    // runs on this object's thread.
    return runInBackground([client = std::move(*client)] { return client.listBuckets(); })
        .then(this, [this, id](QFuture<BucketList> done) {
            // An account removed meanwhile keeps no state.
            if (!account(id)) return;
            try {
                // result() rethrows the listing's exception, which the handlers below catch.
                setBuckets(id, BucketsState::loaded(done.result()));
            } catch (const R2Error& error) {
                // A token scoped to single buckets cannot list buckets: show its pinned ones.
                std::optional<Account> now = account(id);
                // Access denied with pinned buckets counts as loaded with an empty list, so
                // bucketNames() shows just the pinned ones. With none pinned, the denial text is
                // shown instead.
                if (isAccessDenied(error) && now && !now->pinnedBuckets.isEmpty()) {
                    setBuckets(id, BucketsState::loaded({}));
                } else {
                    setBuckets(id, BucketsState::failed(describe(std::current_exception(),
                                                                 ErrorContext::listingBuckets)));
                }
            } catch (...) {
                setBuckets(id, BucketsState::failed(describe(std::current_exception(),
                                                             ErrorContext::listingBuckets)));
            }
        });
}

QFuture<void> AccountStore::loadAllBuckets() {
    QList<QFuture<void>> loads;
    // The loop runs over a copy, because handlers of the signals loadBuckets() emits may change
    // accounts_.
    for (const Account& account : QList<Account>(accounts_))
        loads.append(loadBuckets(account.id));
    // With no accounts there is nothing to wait for, so the future is returned already finished.
    if (loads.isEmpty()) return QtFuture::makeReadyFuture();
    // The empty continuation drops whenAll's list of futures, leaving a QFuture<void>.
    return QtFuture::whenAll(loads.begin(), loads.end()).then([](const QList<QFuture<void>>&) {});
}

QString AccountStore::describe(std::exception_ptr error) {
    return describe(std::move(error), ErrorContext::other);
}

QString AccountStore::describe(std::exception_ptr error, ErrorContext context) {
    if (!error) return tr("An unknown error occurred.");
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // Background tasks wrap exceptions in QUnhandledException; the inner one is described with
        // the same context. An empty wrapper ends at the generic text.
        if (wrapped.exception()) return describe(wrapped.exception(), context);
    } catch (const R2Error& e) {
        // Access denied is checked before the kind switch, so its text fits the context.
        if (isAccessDenied(e)) return describeAccessDenied(e, context);
        switch (e.kind()) {
            case R2Error::Kind::service:
                return QString::fromStdString(e.errorDescription());
            case R2Error::Kind::http:
                // For example, status 502 reads "HTTP 502".
                return tr("HTTP %1").arg(e.status());
            case R2Error::Kind::invalidResponse:
                return tr("Unexpected response: %1").arg(QString::fromStdString(e.message()));
        }
    } catch (const KeychainError& e) {
        return e.errorDescription();
    } catch (const AccountListError& e) {
        return e.errorDescription();
    } catch (const TransportError& e) {
        return NetworkFailureText::of(e);
    } catch (const CancelledError&) {
        return tr("Cancelled");
    } catch (const VerifyError& e) {
        return e.direction() == VerifyError::Direction::upload
                   ? tr("The uploaded data does not match the local file.")
                   : tr("The downloaded data does not match the object.");
    } catch (const std::exception& e) {
        // Catch clauses are tried in order, so the specific types above must stay before
        // std::exception.
        return QString::fromStdString(e.what());
    } catch (...) {
    }
    // This is reached by an empty wrapper, an unknown exception type, or an R2Error kind the
    // switch does not return for.
    return tr("An unknown error occurred.");
}

QString AccountStore::details(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // The same unwrapping as in describe(); only a network failure has details.
        if (wrapped.exception()) return details(wrapped.exception());
    } catch (const TransportError& e) {
        return NetworkFailureText::details(e);
    } catch (...) {
    }
    return {};
}

void AccountStore::persist(const QList<Account>& accounts) {
    auto store = Preferences::store();
    // The previous values are read first, so that a failed write can put them back.
    const QVariant previous = store->value(PreferenceKey::accounts);
    const QVariant previousBackup = store->value(PreferenceKey::accountsBackup);
    // An account list that could not be read is kept before it is written over.
    if (unreadableList_) store->setValue(PreferenceKey::accountsBackup, *unreadableList_);
    store->setValue(PreferenceKey::accounts, Account::encodeList(accounts));
    // sync() writes the file now; status() then reports whether the write worked.
    store->sync();
    if (store->status() == QSettings::NoError) {
        // The unreadable bytes now lie in accountsBackup, so later writes no longer copy them.
        unreadableList_.reset();
        return;
    }
    // Unwritten values would stay in this process's copy of the file, where every reader takes
    // them for stored ones.
    auto restore = [&](const QString& key, const QVariant& value) {
        if (value.isValid()) {
            store->setValue(key, value);
        } else {
            // A key that had no value is removed rather than set to an invalid QVariant.
            store->remove(key);
        }
    };
    restore(PreferenceKey::accounts, previous);
    restore(PreferenceKey::accountsBackup, previousBackup);
    throw AccountListError(tr("The accounts could not be saved: the file “%1” cannot be written.")
                               .arg(QDir::toNativeSeparators(store->fileName())));
}

void AccountStore::persistChange(QList<Account> accounts) {
    try {
        persist(accounts);
    } catch (const AccountListError& error) {
        // A failure becomes a signal rather than an exception, since pin, unpin and
        // setPublicDomain return nothing.
        emit writeFailed(error.errorDescription());
        return;
    }
    accounts_ = std::move(accounts);
    emit accountsChanged();
}

void AccountStore::setBuckets(const QUuid& id, BucketsState state) {
    buckets_.insert(id, std::move(state));
    // Every call emits, even when the new state equals the old one.
    emit bucketsChanged(id);
}

}  // namespace vandrel

#include "accounts/account_store.hpp"

#include <QCollator>
#include <QSettings>
#include <QUnhandledException>
#include <algorithm>

#include "accounts/keychain.hpp"
#include "kestovar/r2_error.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"

namespace vandrel {

using namespace kestovar;

namespace {

bool isAccessDenied(const R2Error& error) {
    return error.kind() == R2Error::Kind::service && error.code() == "AccessDenied";
}

}  // namespace

AccountStore::AccountStore(QObject* parent) : QObject(parent) {
    QVariant stored = Preferences::store()->value(PreferenceKey::accounts);
    if (!stored.isValid()) return;
    QByteArray bytes = stored.toByteArray();
    if (auto decoded = Account::decodeList(bytes)) {
        accounts_ = std::move(*decoded);
    } else {
        unreadableList_ = bytes;
    }
}

std::optional<Account> AccountStore::account(const QUuid& id) const {
    for (const Account& account : accounts_) {
        if (account.id == id) return account;
    }
    return std::nullopt;
}

Account* AccountStore::find(const QUuid& id) {
    for (Account& account : accounts_) {
        if (account.id == id) return &account;
    }
    return nullptr;
}

std::optional<R2Client> AccountStore::client(const QUuid& id) {
    std::optional<Account> found = account(id);
    if (!found) return std::nullopt;
    if (!secrets_.contains(id)) {
        if (std::optional<QString> secret = Keychain::secret(id)) {
            secrets_.insert(id, *secret);
            emit secretsChanged();
        }
    }
    auto secret = secrets_.constFind(id);
    if (secret == secrets_.constEnd()) return std::nullopt;
    return client(*found, *secret);
}

R2Client AccountStore::client(const Account& account, const QString& secret) {
    R2Credentials credentials{account.accountID.toStdString(), account.accessKeyID.toStdString(),
                              secret.toStdString(), account.jurisdiction};
    return R2Client(std::move(credentials),
                    R2Client::session(Preferences::boolValue(PreferenceKey::useSystemProxy)),
                    Preferences::transferOptions());
}

void AccountStore::save(const Account& account, const QString& secret) {
    if (!secret.isEmpty()) {
        Keychain::store(secret, account.id);
        secrets_.insert(account.id, secret);
        emit secretsChanged();
    }
    if (Account* existing = find(account.id)) {
        *existing = account;
    } else {
        accounts_.append(account);
    }
    persist();
    emit accountsChanged();
    const QUuid id = account.id;
    QMetaObject::invokeMethod(
        this, [this, id] { loadBuckets(id); }, Qt::QueuedConnection);
}

void AccountStore::remove(const QUuid& id) {
    accounts_.removeIf([&](const Account& account) { return account.id == id; });
    bool hadBuckets = buckets_.remove(id);
    bool hadSecret = secrets_.remove(id);
    Keychain::remove(id);
    persist();
    emit accountsChanged();
    if (hadBuckets) emit bucketsChanged(id);
    if (hadSecret) emit secretsChanged();
}

void AccountStore::pin(const QString& bucket, const QUuid& id) {
    Account* account = find(id);
    if (!account || account->pinnedBuckets.contains(bucket)) return;
    account->pinnedBuckets.append(bucket);
    persist();
    emit accountsChanged();
}

void AccountStore::unpin(const QString& bucket, const QUuid& id) {
    Account* account = find(id);
    if (!account) return;
    account->pinnedBuckets.removeAll(bucket);
    persist();
    emit accountsChanged();
}

void AccountStore::setPublicDomain(const QString& domain, const QString& bucket, const QUuid& id) {
    Account* account = find(id);
    if (!account) return;
    QString trimmed = domain.trimmed();
    if (trimmed.isEmpty()) {
        account->publicDomains.remove(bucket);
    } else {
        account->publicDomains.insert(bucket, trimmed);
    }
    persist();
    emit accountsChanged();
}

QStringList AccountStore::bucketNames(const QUuid& id) const {
    QStringList names;
    const BucketsState state = bucketsState(id);
    if (state.isLoaded()) {
        for (const R2Bucket& bucket : *state.value())
            names.append(QString::fromStdString(bucket.name));
    }
    if (std::optional<Account> found = account(id)) names.append(found->pinnedBuckets);
    return sortedBucketNames(std::move(names));
}

QStringList AccountStore::sortedBucketNames(QStringList names) {
    names.removeDuplicates();

    // Qt compares plainly, byte by byte, in the C locale; the order file browsers use needs
    // a real one.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        int order = collator.compare(a, b);
        // Names the collator holds equal ("a", "A") still get one fixed order.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QFuture<void> AccountStore::loadBuckets(const QUuid& id) {
    std::optional<R2Client> client = this->client(id);
    if (!client) {
        setBuckets(id, BucketsState::failed(
                           tr("The secret access key is missing. Edit the account to add it.")));
        return QtFuture::makeReadyFuture();
    }
    setBuckets(id, BucketsState::loading());
    return runInBackground([client = std::move(*client)] { return client.listBuckets(); })
        .then(this, [this, id](QFuture<BucketList> done) {
            // An account removed meanwhile keeps no state.
            if (!account(id)) return;
            try {
                setBuckets(id, BucketsState::loaded(done.result()));
            } catch (const R2Error& error) {
                // A token scoped to single buckets cannot list buckets: show its pinned ones.
                std::optional<Account> now = account(id);
                if (isAccessDenied(error) && now && !now->pinnedBuckets.isEmpty()) {
                    setBuckets(id, BucketsState::loaded({}));
                } else {
                    setBuckets(id, BucketsState::failed(describe(std::current_exception())));
                }
            } catch (...) {
                setBuckets(id, BucketsState::failed(describe(std::current_exception())));
            }
        });
}

QFuture<void> AccountStore::loadAllBuckets() {
    QList<QFuture<void>> loads;
    for (const Account& account : QList<Account>(accounts_))
        loads.append(loadBuckets(account.id));
    if (loads.isEmpty()) return QtFuture::makeReadyFuture();
    return QtFuture::whenAll(loads.begin(), loads.end()).then([](const QList<QFuture<void>>&) {});
}

QString AccountStore::describe(std::exception_ptr error) {
    if (!error) return tr("An unknown error occurred.");
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) return describe(wrapped.exception());
    } catch (const R2Error& e) {
        if (isAccessDenied(e)) {
            return tr(
                "Access denied: this token can't list buckets, which is normal for one scoped to "
                "specific buckets. Add a bucket by name.");
        }
        switch (e.kind()) {
            case R2Error::Kind::service:
                return QString::fromStdString(e.errorDescription());
            case R2Error::Kind::http:
                return tr("HTTP %1").arg(e.status());
            case R2Error::Kind::invalidResponse:
                return tr("Unexpected response: %1").arg(QString::fromStdString(e.message()));
        }
    } catch (const KeychainError& e) {
        return e.errorDescription();
    } catch (const TransportError& e) {
        return QString::fromStdString(e.text());
    } catch (const CancelledError&) {
        return tr("Cancelled");
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
    }
    return tr("An unknown error occurred.");
}

void AccountStore::persist() {
    auto store = Preferences::store();
    // An account list that could not be read is kept before it is written over.
    if (unreadableList_) {
        store->setValue(PreferenceKey::accountsBackup, *unreadableList_);
        unreadableList_.reset();
    }
    store->setValue(PreferenceKey::accounts, Account::encodeList(accounts_));
}

void AccountStore::setBuckets(const QUuid& id, BucketsState state) {
    buckets_.insert(id, std::move(state));
    emit bucketsChanged(id);
}

}  // namespace vandrel

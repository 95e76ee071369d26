/*
 * Backs two command-line paths: listing the stored accounts, and building an R2Client for one
 * account named on the command line. The client is made by finding the account by name or UUID,
 * reading its secret access key from the keyring, then taking concurrency, part size and proxy use
 * from the command line where given and from the stored preferences otherwise. Errors the user can
 * act on are thrown as UsageError with translated text.
 */
#include "accounts_command.hpp"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>
#include <cstdio>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

std::string text(const char* english) {
    return QCoreApplication::translate("vandrel-cli", english).toStdString();
}

void warnIfUnreadable(const AccountStore& store) {
    if (store.storedListUnreadable()) {
        std::fprintf(stderr, "vandrel-cli: %s\n",
                     text("The stored account list cannot be read; it is left as it is.").c_str());
    }
}

// By exact name, then by name ignoring case, then by UUID.
Account findAccount(const AccountStore& store, const std::string& wanted) {
    const QString name = QString::fromStdString(wanted);
    // An exact match wins even when others match ignoring case: with accounts "Work" and "work",
    // asking for "work" returns the second, while "WORK" matches none exactly and two ignoring
    // case, and throws.
    for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<Account> matches;
        for (const Account& account : store.accounts()) {
            if (account.name.compare(name, sensitivity) == 0) matches.append(account);
        }
        if (matches.size() == 1) return matches.first();
        if (matches.size() > 1) {
            throw UsageError(
                QCoreApplication::translate("vandrel-cli",
                                            "Several accounts are named \"%1\": use the UUID "
                                            "that \"vandrel-cli accounts\" shows.")
                    .arg(name)
                    .toStdString());
        }
    }
    // A name that is not a UUID gives a null id and falls through to the error.
    QUuid id = QUuid::fromString(name);
    if (!id.isNull()) {
        if (std::optional<Account> account = store.account(id)) return *account;
    }
    // Warns first, so an unreadable stored list can explain why nothing matched.
    warnIfUnreadable(store);
    throw UsageError(QCoreApplication::translate(
                         "vandrel-cli",
                         "No stored account is named \"%1\". \"vandrel-cli accounts\" lists them.")
                         .arg(name)
                         .toStdString());
}

}  // namespace

int runAccounts(const Options& options) {
    if (!options.arguments.empty()) throw UsageError(text("accounts takes no arguments"));
    AccountStore store;
    warnIfUnreadable(store);
    for (const Account& account : store.accounts()) {
        // One tab-separated line per account: name, account ID, jurisdiction, pinned buckets
        // joined by commas, then the UUID.
        std::printf("%s\t%s\t%s\t%s\t%s\n", account.name.toUtf8().constData(),
                    account.accountID.toUtf8().constData(),
                    std::string(rawValue(account.jurisdiction)).c_str(),
                    account.pinnedBuckets.join(u',').toUtf8().constData(),
                    account.idText().toUtf8().constData());
    }
    return 0;
}

R2Client storedAccountClient(const Options& options) {
    // Registered before any preference is read below, so unset keys give their defaults.
    Preferences::registerDefaults();
    AccountStore store;
    // Expects options.account to hold a value.
    Account account = findAccount(store, *options.account);
    // Read errors surface here as the keyring's own text (KeychainError).
    Keychain::SecretMap secrets = Keychain::read();
    auto secret = secrets.constFind(account.idText());
    // A missing entry and an empty secret are both refused.
    if (secret == secrets.constEnd() || secret->isEmpty()) {
        throw UsageError(
            QCoreApplication::translate("vandrel-cli",
                                        "The secret access key of \"%1\" is missing. Edit the "
                                        "account in Vandrel to add it.")
                .arg(account.name)
                .toStdString());
    }
    const R2Client fromPreferences = AccountStore::client(account, *secret);
    bool systemProxy =
        options.useSystemProxy.value_or(Preferences::boolValue(PreferenceKey::useSystemProxy));
    TransferOptions transfer(
        options.concurrencyGiven ? options.concurrency : fromPreferences.options.partConcurrency,
        options.partSizeGiven ? options.partSizeMiB * 1'048'576 : fromPreferences.options.partSize);
    // Only the credentials come from the stored client; the session is made anew with the chosen
    // proxy setting.
    R2Client client(fromPreferences.credentials, R2Client::session(systemProxy), transfer);
    // Unfinished transfers are recorded under the account's UUID, as the desktop app records
    // them, so that either continues what the other left.
    client.owner = Account::transferOwner(account.id);
    return client;
}

}  // namespace vandrel::cli

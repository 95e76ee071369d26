// The store against the local S3 peer, with secrets in a real (private) Secret Service.
#include "accounts/account_store.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUnhandledException>
#include <functional>

#include "accounts/keychain.hpp"
#include "kestovar/r2_error.hpp"
#include "keyring_session.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using kestovar::R2Error;
using State = AccountStore::BucketsState;

// This is the exact text describe gives for a 403 while listing buckets. The tests compare bucket
// states against it, so the store's wording and this string must change together.
const char* const kAccessDenied =
    "Access denied: this token can't list buckets, which is normal for one scoped to specific "
    "buckets. Add a bucket by name.";
// This is the failure text for an account that has no stored secret. It is set without any request
// to the peer.
const char* const kMissingSecret = "The secret access key is missing. Edit the account to add it.";

// Spins the Qt event loop for up to 60 seconds so that queued completions can run. A timeout fails
// the test.
void waitFor(const QFuture<void>& future) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60'000));
}

// Waits until the account's buckets have been loaded or have failed.
State settledState(const AccountStore& store, const QUuid& id) {
    // Any kind other than loaded or failed keeps the wait going.
    auto settled = [&] {
        auto kind = store.bucketsState(id).kind();
        return kind == State::Kind::loaded || kind == State::Kind::failed;
    };
    // EXPECT rather than ASSERT, so the current state is still returned after a timeout and the
    // caller's comparison shows what it was.
    EXPECT_TRUE(QTest::qWaitFor(settled, 60'000));
    return store.bucketsState(id);
}

// Reads the peer's request counter from its /stats control endpoint. The count covers everything
// the peer served, so tests only compare two readings.
int peerRequests() {
    QJsonObject stats =
        QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/stats"))).object();
    return stats["requests"].toInt();
}

class AccountStoreTest : public ::testing::Test {
protected:
    // Order matters here. Clearing the keyring item and then resetting the Keychain cache keeps an
    // earlier test's secrets from being served from memory. Clearing preferences and then
    // registering defaults gives an empty account list with default transfer settings.
    void SetUp() override {
        ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
        peer();
        clearItem();
        Keychain::resetCache();
        Preferences::store()->clear();
        Preferences::registerDefaults();
    }
    void TearDown() override { Preferences::store()->clear(); }

    // Account::make gives a new id on every call, so two accounts built from the same key are
    // still separate entries.
    static Account peerAccount(const std::string& keyID, QStringList pinned = {}) {
        Account account = Account::make();
        account.name = QStringLiteral("peer");
        account.accountID = QStringLiteral("testacct");
        account.accessKeyID = QString::fromStdString(keyID);
        account.pinnedBuckets = std::move(pinned);
        return account;
    }
};

TEST_F(AccountStoreTest, ScopedKeyWithAPinnedBucketLoadsAnEmptyListAndShowsThePin) {
    AccountStore store;
    Account account = peerAccount(peer().scopedKeyID, {"team-alpha"});
    store.save(account, QString::fromStdString(peer().scopedSecret));
    // With a pin present, the scoped key's refused listing settles as an empty loaded list instead
    // of a failure.
    EXPECT_EQ(settledState(store, account.id), State::loaded({}));
    // bucketNames still shows the pinned bucket when the listed set is empty.
    EXPECT_EQ(store.bucketNames(account.id), QStringList{"team-alpha"});
}

TEST_F(AccountStoreTest, ScopedKeyWithoutPinsFailsWithTheAccessDeniedText) {
    AccountStore store;
    Account account = peerAccount(peer().scopedKeyID);
    store.save(account, QString::fromStdString(peer().scopedSecret));
    // Without pins, the refused listing stays a failure with the access-denied text.
    EXPECT_EQ(settledState(store, account.id), State::failed(kAccessDenied));
    EXPECT_TRUE(store.bucketNames(account.id).isEmpty());
}

TEST_F(AccountStoreTest, NoSecretFailsWithoutSendingARequest) {
    AccountStore store;
    Account account = peerAccount(peer().keyID);
    store.save(account, "");
    // The spy is attached after save, so it counts only the signal from the explicit loadBuckets
    // call.
    QSignalSpy changed(&store, &AccountStore::bucketsChanged);
    const int before = peerRequests();
    QFuture<void> load = store.loadBuckets(account.id);
    // Decided at once, before any work could go to the network.
    EXPECT_TRUE(load.isFinished());
    EXPECT_EQ(store.bucketsState(account.id), State::failed(kMissingSecret));
    EXPECT_EQ(changed.count(), 1);
    // Waiting lets the load that save started run. It must settle on the same failure and send
    // nothing to the peer.
    QTest::qWait(200);  // and save's own load also fails the same way
    EXPECT_EQ(store.bucketsState(account.id), State::failed(kMissingSecret));
    EXPECT_EQ(peerRequests(), before);
    // With no secret, client() gives an empty result.
    EXPECT_FALSE(store.client(account.id));
}

TEST_F(AccountStoreTest, BucketNamesMergeListedAndPinnedOnceInNaturalOrder) {
    AccountStore store;
    auto client = peerClient();
    // The names makeBucket returns are the ones the peer lists, so they are used in place of the
    // literal "b10" and "b2".
    std::string b10 = makeBucket(client, "b10"), b2 = makeBucket(client, "b2");
    QString listed10 = QString::fromStdString(b10), listed2 = QString::fromStdString(b2);
    // listed2 is both pinned and listed, so counting it checks that a name in both sets appears
    // once.
    Account account = peerAccount(peer().keyID, {listed2, "beta", "Alpha"});
    store.save(account, QString::fromStdString(peer().secret));
    State state = settledState(store, account.id);
    ASSERT_TRUE(state.isLoaded()) << state.message().toStdString();

    QStringList names = store.bucketNames(account.id);
    EXPECT_EQ(names.count(listed2), 1);
    // team-alpha comes from the peer's own listing, not from the pins.
    EXPECT_TRUE(names.contains("team-alpha"));
    // Other tests' buckets share the peer: check the order of ours.
    QStringList ours;
    for (const QString& name : names) {
        if (name == listed10 || name == listed2 || name == "beta" || name == "Alpha")
            ours.append(name);
    }
    // Case is ignored and numbers compare by value, so "Alpha" comes first, b2 sorts before b10,
    // and "beta" comes last.
    EXPECT_EQ(ours, (QStringList{"Alpha", listed2, listed10, "beta"}));
    for (const std::string& bucket : {b10, b2})
        client.deleteBucket(bucket);
}

TEST(BucketNamesTest, SortIgnoresCaseComparesNumbersByValueAndDropsDuplicates) {
    const struct {
        QStringList input, expected;
    } cases[] = {
        {{"b10", "b2", "Alpha", "b2", "beta"}, {"Alpha", "b2", "b10", "beta"}},
        {{"photos-2024", "photos-100", "Photos-3"}, {"Photos-3", "photos-100", "photos-2024"}},
        {{"logs", "Logs", "logs"}, {"Logs", "logs"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Each case shows one rule. "photos-100" sorts before "photos-2024" because 100 < 2024.
        // Only exact duplicates are dropped, so "Logs" and "logs" both stay, with the uppercase
        // name first.
        EXPECT_EQ(AccountStore::sortedBucketNames(c.input), c.expected)
            << c.input.join(',').toStdString();
    }
}

TEST_F(AccountStoreTest, LoadAllBucketsLoadsEveryAccountAtOnce) {
    AccountStore store;
    Account full = peerAccount(peer().keyID);
    Account scoped = peerAccount(peer().scopedKeyID);
    Account noSecret = peerAccount(peer().keyID);
    store.save(full, QString::fromStdString(peer().secret));
    store.save(scoped, QString::fromStdString(peer().scopedSecret));
    store.save(noSecret, "");
    // The returned future finishes once all three accounts have settled, whether loaded or failed.
    waitFor(store.loadAllBuckets());

    State fullState = store.bucketsState(full.id);
    ASSERT_TRUE(fullState.isLoaded()) << fullState.message().toStdString();
    bool listsTeamAlpha = false;
    // The full key's listing covers every bucket on the peer, which includes team-alpha.
    for (const auto& bucket : *fullState.value())
        listsTeamAlpha = listsTeamAlpha || bucket.name == "team-alpha";
    EXPECT_TRUE(listsTeamAlpha);
    EXPECT_EQ(store.bucketsState(scoped.id), State::failed(kAccessDenied));
    EXPECT_EQ(store.bucketsState(noSecret.id), State::failed(kMissingSecret));
}

TEST_F(AccountStoreTest, SavingAnEditWithoutASecretKeepsTheSecretAndThePosition) {
    AccountStore store;
    Account first = peerAccount(peer().keyID), second = peerAccount(peer().keyID);
    store.save(first, "first-secret");
    store.save(second, "second-secret");
    first.name = "renamed";
    first.jurisdiction = kestovar::R2Jurisdiction::eu;
    // An empty secret on an edit keeps the stored one. Saving an existing id replaces the entry in
    // place instead of appending it.
    store.save(first, "");
    ASSERT_EQ(store.accounts().size(), 2);
    EXPECT_EQ(store.accounts()[0], first);
    EXPECT_EQ(store.accounts()[1], second);
    auto client = store.client(first.id);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->credentials.secretAccessKey, "first-secret");
    EXPECT_EQ(client->credentials.jurisdiction, kestovar::R2Jurisdiction::eu);

    // What the next start reads.
    Keychain::resetCache();
    AccountStore reopened;
    EXPECT_EQ(reopened.accounts(), store.accounts());
    ASSERT_TRUE(reopened.client(first.id));
    EXPECT_EQ(reopened.client(first.id)->credentials.secretAccessKey, "first-secret");
}

TEST_F(AccountStoreTest, RemoveForgetsTheAccountButNotTheOthersSecrets) {
    AccountStore store;
    Account first = peerAccount(peer().keyID), second = peerAccount(peer().keyID);
    store.save(first, "first-secret");
    store.save(second, "second-secret");
    waitFor(store.loadAllBuckets());
    ASSERT_TRUE(store.buckets().contains(first.id));

    store.remove(first.id);
    EXPECT_EQ(store.accounts(), QList<Account>{second});
    EXPECT_FALSE(store.buckets().contains(first.id));
    EXPECT_FALSE(store.client(first.id));
    // The keyring item holds one JSON object that maps each account's idText to its secret.
    // Removal deletes only that account's key.
    EXPECT_EQ(QJsonDocument::fromJson(itemSecret().value_or("").toUtf8()).object(),
              (QJsonObject{{second.idText(), "second-secret"}}));
    EXPECT_EQ(AccountStore().accounts(), QList<Account>{second});

    store.remove(second.id);
    // Removing the last account leaves the item holding an empty object rather than deleting it.
    EXPECT_EQ(itemSecret(), "{}");
}

TEST_F(AccountStoreTest, PinsAndPublicDomainsPersist) {
    AccountStore store;
    Account account = peerAccount(peer().keyID);
    store.save(account, "");
    QSignalSpy changed(&store, &AccountStore::accountsChanged);

    store.pin("photos", account.id);
    // The repeated pin changes nothing and sends no signal. "Photos" differs in case and is a
    // separate pin, so two changes are counted.
    store.pin("photos", account.id);
    store.pin("Photos", account.id);
    EXPECT_EQ(store.account(account.id)->pinnedBuckets, (QStringList{"photos", "Photos"}));
    EXPECT_EQ(changed.count(), 2);

    // Surrounding whitespace is trimmed, but the trailing slash is stored as given.
    store.setPublicDomain("  cdn.example.com/ \n", "photos", account.id);
    EXPECT_EQ(store.account(account.id)->publicDomains.value("photos"), "cdn.example.com/");
    EXPECT_EQ(AccountStore().account(account.id)->publicDomains.value("photos"),
              "cdn.example.com/");

    store.unpin("photos", account.id);
    EXPECT_EQ(store.account(account.id)->pinnedBuckets, QStringList{"Photos"});
    // Unpinning keeps the bucket's public domain.
    EXPECT_TRUE(store.account(account.id)->publicDomains.contains("photos"));
    // A domain that is only whitespace removes the bucket's entry.
    store.setPublicDomain(" \t\n", "photos", account.id);
    EXPECT_TRUE(store.account(account.id)->publicDomains.isEmpty());

    AccountStore reopened;
    EXPECT_EQ(reopened.account(account.id), store.account(account.id));

    // Unknown accounts are ignored.
    const QList<Account> before = store.accounts();
    // A random id matches no account, so neither call may change the list.
    store.pin("x", QUuid::createUuid());
    store.setPublicDomain("x", "x", QUuid::createUuid());
    EXPECT_EQ(store.accounts(), before);
}

TEST_F(AccountStoreTest, ClientsFollowThePreferencesAtTheTimeTheyAreBuilt) {
    AccountStore store;
    Account account = peerAccount(peer().keyID);
    store.save(account, "secret");
    auto client = store.client(account.id);
    ASSERT_TRUE(client);
    // The defaults are 4 parts at a time and 8 MiB parts, which is 8 × 1,048,576 bytes.
    EXPECT_EQ(client->options, kestovar::TransferOptions(4, 8 * 1'048'576));
    // Equality means the same shared session is handed out for a given proxy setting.
    EXPECT_EQ(client->httpSession, kestovar::R2Client::session(false));
    EXPECT_EQ(client->credentials.accountID, "testacct");
    EXPECT_EQ(client->credentials.accessKeyID, peer().keyID);

    Preferences::setValue(PreferenceKey::partConcurrency, 2);
    Preferences::setValue(PreferenceKey::partSizeMiB, 32);
    Preferences::setValue(PreferenceKey::useSystemProxy, true);
    // Each call builds a new client from the current preferences. The client fetched earlier keeps
    // its old options.
    client = store.client(account.id);
    EXPECT_EQ(client->options, kestovar::TransferOptions(2, 32 * 1'048'576));
    EXPECT_EQ(client->httpSession, kestovar::R2Client::session(true));
    EXPECT_NE(kestovar::R2Client::session(true), kestovar::R2Client::session(false));
}

TEST_F(AccountStoreTest, UndecodableListStartsEmptyAndIsBackedUpBeforeItIsReplaced) {
    QJsonObject broken = peerAccount(peer().keyID).toJson();
    broken.remove("accessKeyID");
    // The stored list has one good record and one without accessKeyID. decodeList rejects the
    // whole list, so the store starts empty.
    QByteArray stored = "[" + QJsonDocument(peerAccount(peer().keyID).toJson()).toJson() + "," +
                        QJsonDocument(broken).toJson() + "]";
    Preferences::setValue(PreferenceKey::accounts, stored);

    AccountStore store;
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_TRUE(store.storedListUnreadable());
    // Reading touches nothing.
    EXPECT_EQ(Preferences::value(PreferenceKey::accounts).toByteArray(), stored);
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::accountsBackup));

    Account added = peerAccount(peer().keyID);
    store.save(added, "");
    // The first write copies the unreadable bytes to accountsBackup before the new list replaces
    // them.
    EXPECT_EQ(Preferences::value(PreferenceKey::accountsBackup).toByteArray(), stored);
    EXPECT_EQ(Account::decodeList(Preferences::value(PreferenceKey::accounts).toByteArray()),
              QList<Account>{added});
    EXPECT_FALSE(store.storedListUnreadable());

    // A later write keeps the backup as it was.
    store.pin("photos", added.id);
    // The backup is written only when the unreadable list is replaced, so this later write leaves
    // it unchanged.
    EXPECT_EQ(Preferences::value(PreferenceKey::accountsBackup).toByteArray(), stored);
}

TEST_F(AccountStoreTest, LoadSecretsReadsTheKeyringOffTheGuiThread) {
    Account first = peerAccount(peer().keyID), second = peerAccount(peer().keyID);
    Preferences::setValue(PreferenceKey::accounts, Account::encodeList({first, second}));
    // The item holds only first's secret, so second ends up with none.
    storeItem(QStringLiteral(R"({"%1":"first-secret"})").arg(first.idText()));

    AccountStore store;
    QSignalSpy secretsChanged(&store, &AccountStore::secretsChanged);
    QFuture<void> load = store.loadSecrets();
    // Finishes on the GUI thread, once the read on another has ended.
    EXPECT_FALSE(load.isFinished());
    waitFor(load);
    EXPECT_EQ(secretsChanged.count(), 1);
    EXPECT_FALSE(store.keyringError());

    // What was read serves every later client() without asking the keyring again.
    clearItem();
    ASSERT_TRUE(store.client(first.id));
    EXPECT_EQ(store.client(first.id)->credentials.secretAccessKey, "first-secret");
    EXPECT_FALSE(store.client(second.id));

    // A keyring item that cannot be read: the load says why.
    storeItem("not json");
    Keychain::resetCache();
    AccountStore next;
    waitFor(next.loadSecrets());
    EXPECT_TRUE(next.keyringError().value_or("").contains("does not hold readable secrets"))
        << next.keyringError().value_or("(none)").toStdString();
    EXPECT_FALSE(next.client(first.id));
}

// The preferences file put aside and a folder in its place, which no one can write, not even
// root. The file comes back at the end of the scope.
class UnwritablePreferences {
public:
    // A stale ".aside" file is removed first so that the rename can succeed. A directory then
    // takes the file's path, so writing the preferences fails.
    UnwritablePreferences() : file_(Preferences::store()->fileName()) {
        QFile::remove(file_ + ".aside");
        EXPECT_TRUE(QFile::rename(file_, file_ + ".aside"));
        EXPECT_TRUE(QDir().mkpath(file_));
    }
    // Reverses the constructor: the directory goes and the saved file moves back into place.
    ~UnwritablePreferences() {
        QDir(file_).removeRecursively();
        QFile::rename(file_ + ".aside", file_);
    }
    const QString& file() const { return file_; }

private:
    QString file_;
};

TEST_F(AccountStoreTest, ChangesThatCannotBeWrittenFailAndLeaveNothingBehind) {
    AccountStore store;
    Account kept = peerAccount(peer().keyID, {"photos"});
    store.save(kept, "kept-secret");
    QSignalSpy accountsChanged(&store, &AccountStore::accountsChanged);
    QSignalSpy writeFailed(&store, &AccountStore::writeFailed);
    const QJsonObject secretsBefore{{kept.idText(), "kept-secret"}};

    // Kept in an optional so the test can make the file writable again partway through, with
    // reset.
    std::optional<UnwritablePreferences> unwritable(std::in_place);
    // The call must throw AccountListError naming the preferences path, and describe must give the
    // same text for the caught exception.
    auto expectWriteError = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "the change was reported as saved";
        } catch (const AccountListError& error) {
            EXPECT_TRUE(error.errorDescription().contains(unwritable->file()))
                << error.errorDescription().toStdString();
            EXPECT_EQ(AccountStore::describe(std::current_exception()), error.errorDescription());
        }
    };

    // A new account: not added, and its secret leaves the keyring again.
    Account added = peerAccount(peer().keyID);
    expectWriteError([&] { store.save(added, "added-secret"); });
    // An edited account with a new secret: the old record and the old secret stay.
    Account edited = kept;
    edited.name = "renamed";
    expectWriteError([&] { store.save(edited, "changed-secret"); });
    EXPECT_EQ(store.accounts(), QList<Account>{kept});
    EXPECT_EQ(QJsonDocument::fromJson(itemSecret().value_or("").toUtf8()).object(), secretsBefore);
    EXPECT_FALSE(store.client(added.id));
    ASSERT_TRUE(store.client(kept.id));
    EXPECT_EQ(store.client(kept.id)->credentials.secretAccessKey, "kept-secret");

    // The removal is refused as a whole; pins and domains are dropped with writeFailed.
    std::optional<QString> problem = store.remove(kept.id);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(unwritable->file())) << problem->toStdString();
    // pin, unpin and setPublicDomain neither throw nor apply. Each one emits writeFailed, which
    // makes three.
    store.pin("logs", kept.id);
    store.unpin("photos", kept.id);
    store.setPublicDomain("cdn.example.com", "photos", kept.id);
    EXPECT_EQ(writeFailed.count(), 3);
    EXPECT_EQ(store.accounts(), QList<Account>{kept});
    // No change was applied, so accountsChanged never fires.
    EXPECT_EQ(accountsChanged.count(), 0);
    EXPECT_EQ(QJsonDocument::fromJson(itemSecret().value_or("").toUtf8()).object(), secretsBefore);
    // Once the file can be written again, nothing of the failed changes lingers in memory to
    // be written with the next change.
    unwritable.reset();
    Account other = peerAccount(peer().keyID);
    store.save(other, "");
    // A fresh store reads kept with only its "photos" pin, plus other. None of the refused pin,
    // unpin or domain changes reach the file.
    EXPECT_EQ(AccountStore().accounts(), (QList<Account>{kept, other}));
}

TEST_F(AccountStoreTest, RemovalSaysWhenTheSecretMayStillBeInTheKeyring) {
    AccountStore store;
    Account account = peerAccount(peer().keyID);
    store.save(account, "secret");
    // Removing an id that matches no account reports no problem.
    EXPECT_FALSE(AccountStore().remove(QUuid::createUuid()));

    // The keyring's item turns unreadable (another program wrote it): the secret cannot be
    // taken out, but the account goes all the same.
    storeItem("not json");
    Keychain::resetCache();
    // The account is removed even though its secret could not be taken out of the keyring, and the
    // text says so.
    std::optional<QString> problem = store.remove(account.id);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(
        problem->startsWith("The account was removed, but its secret access key may still "
                            "be stored in the keyring: The keyring item"))
        << problem->toStdString();
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_TRUE(AccountStore().accounts().isEmpty());
}

TEST(DescribeTest, AccessDeniedFitsWhatWasBeingDone) {
    using Context = AccountStore::ErrorContext;
    const struct {
        Context context;
        const char* text;
    } cases[] = {
        {Context::listingBuckets, kAccessDenied},
        {Context::listingFolder,
         "Access denied: this token may not list this folder. The service said: Access Denied"},
        {Context::uploading,
         "AccessDenied: Access Denied — this token may not upload to this bucket."},
        {Context::downloading,
         "AccessDenied: Access Denied — this token may not download from this bucket."},
        {Context::other,
         "Access denied: this token may not do this. The service said: Access Denied"},
    };
    // A 403 AccessDenied service error is shared by every context below.
    const auto denied =
        std::make_exception_ptr(R2Error::service(403, "AccessDenied", "Access Denied"));
    for (const auto& c : cases) {
        EXPECT_EQ(AccountStore::describe(denied, c.context), c.text);
        // Also when it comes wrapped by a background call.
        EXPECT_EQ(
            AccountStore::describe(std::make_exception_ptr(QUnhandledException(denied)), c.context),
            c.text);
    }
    // Leaving out the context means Context::other.
    EXPECT_EQ(AccountStore::describe(denied), AccountStore::describe(denied, Context::other));
    // Without a message of its own, the service's code and status stand for it.
    EXPECT_EQ(
        AccountStore::describe(std::make_exception_ptr(R2Error::service(403, "AccessDenied", "")),
                               Context::uploading),
        "AccessDenied (HTTP 403) — this token may not upload to this bucket.");
    // Other errors read the same whatever was being done.
    EXPECT_EQ(AccountStore::describe(std::make_exception_ptr(R2Error::http(502)),
                                     Context::listingBuckets),
              "HTTP 502");
}

TEST(DescribeTest, EveryErrorBecomesOneLineOfText) {
    auto text = [](auto error) { return AccountStore::describe(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(R2Error::service(403, "AccessDenied", "Access Denied")),
              "Access denied: this token may not do this. The service said: Access Denied");
    EXPECT_EQ(text(R2Error::service(404, "NoSuchBucket", "The bucket does not exist")),
              "NoSuchBucket: The bucket does not exist");
    EXPECT_EQ(text(R2Error::http(502)), "HTTP 502");
    EXPECT_EQ(text(R2Error::invalidResponse("no XML")), "Unexpected response: no XML");
    // A KeychainError with empty text falls back to its numeric code. Otherwise its own text is
    // used as it is.
    EXPECT_EQ(text(KeychainError(5, "")), "Keychain error 5");
    EXPECT_EQ(text(KeychainError(5, "The collection is locked")), "The collection is locked");
    // A network failure reads as what happened; curl's words become the details.
    const kestovar::TransportError timedOut(28, "Operation too slow.", 0, std::chrono::seconds(60));
    // The 60-second duration carried by the TransportError is put into the message.
    EXPECT_EQ(text(timedOut), "The server did not answer in 60 seconds.");
    EXPECT_EQ(AccountStore::details(std::make_exception_ptr(timedOut)), "Operation too slow.");
    // Errors without transport details give an empty string.
    EXPECT_EQ(AccountStore::details(std::make_exception_ptr(R2Error::http(502))), "");
    EXPECT_EQ(text(kestovar::CancelledError()), "Cancelled");
    EXPECT_EQ(text(kestovar::InvalidAccountIDError("a b")),
              QString::fromUtf8(kestovar::InvalidAccountIDError("a b").what()));
    EXPECT_EQ(text(QUnhandledException(
                  std::make_exception_ptr(R2Error::service(404, "NoSuchKey", "gone")))),
              "NoSuchKey: gone");
    // Throwing a non-exception value such as an int gives the generic text, and so does a null
    // exception_ptr.
    EXPECT_EQ(text(42), "An unknown error occurred.");
    EXPECT_EQ(AccountStore::describe(nullptr), "An unknown error occurred.");
}

}  // namespace
}  // namespace vandrel

// When no Secret Service answers. Each test runs in its own private bus (with_keyring.sh):
// KeychainGated* where the bus starts a keyring only while the test lets it, NoSecretService*
// where the bus has none to start.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "keyring_session.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

const QUuid kOther = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

void expectUnavailable(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "the keychain call succeeded without a Secret Service";
    } catch (const KeychainError& error) {
        EXPECT_TRUE(error.errorDescription().startsWith("No keyring is available"))
            << error.errorDescription().toStdString();
        EXPECT_TRUE(error.errorDescription().contains("org.freedesktop.secrets"))
            << error.errorDescription().toStdString();
    }
}

TEST(NoSecretServiceTest, ReadsAndWritesFailWithAClearText) {
    ASSERT_EQ(keyringMode(), "none") << "run under with_keyring.sh with VANDREL_KEYRING_MODE=none";
    Keychain::resetCache();
    expectUnavailable([] { Keychain::read(); });
    expectUnavailable([] { Keychain::store("secret", kOther); });
    expectUnavailable([] { Keychain::write({}); });
    EXPECT_FALSE(Keychain::secret(kOther));
    EXPECT_TRUE(Keychain::remove(kOther));
}

class KeychainGatedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(keyringMode(), "gated")
            << "run under with_keyring.sh with VANDREL_KEYRING_MODE=gated";
        Preferences::store()->clear();
        Preferences::registerDefaults();
        Keychain::resetCache();
    }
    void TearDown() override {
        Preferences::store()->clear();
        // The next test starts with no Secret Service running, whatever this one left.
        if (startedKeyringRunning()) stopStartedKeyring();
    }
};

TEST_F(KeychainGatedTest, FailedReadLosesNoSecretAndIsTriedAgain) {
    // Another account's secret is in the keyring; then the keyring goes away.
    setGate("open");
    Keychain::write({{Account::idText(kOther), "other-secret"}});
    setGate("closed");
    stopStartedKeyring();
    Keychain::resetCache();  // as at the next start of the application

    Account account = Account::make();
    account.name = "new";
    account.accountID = "testacct";
    account.accessKeyID = "AKID";
    AccountStore store;
    QSignalSpy accountsChanged(&store, &AccountStore::accountsChanged);

    EXPECT_FALSE(Keychain::secret(account.id));
    expectUnavailable([&] { store.save(account, "new-secret"); });
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_EQ(accountsChanged.count(), 0);
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::accounts));
    expectUnavailable([&] { Keychain::store("new-secret", account.id); });

    // An account without a reachable secret fails to load, and says why.
    store.save(account, "");
    QFuture<void> load = store.loadBuckets(account.id);
    EXPECT_TRUE(load.isFinished());
    EXPECT_EQ(store.bucketsState(account.id),
              AccountStore::BucketsState::failed(
                  "The secret access key is missing. Edit the account to add it."));

    // The keyring is back: the next store reads the item anew and keeps the other secret.
    setGate("open");
    store.save(account, "new-secret");
    Keychain::resetCache();
    EXPECT_EQ(Keychain::read(), (Keychain::SecretMap{{Account::idText(kOther), "other-secret"},
                                                     {account.idText(), "new-secret"}}));
}

// An account as stored by an earlier run, whose host name is invalid, so nothing this store
// builds for it can reach the network.
Account storedAccount() {
    Account account = Account::make();
    account.name = "stored";
    account.accountID = "not a host";
    account.accessKeyID = "AKID";
    Preferences::setValue(PreferenceKey::accounts, Account::encodeList({account}));
    return account;
}

void waitFor(const QFuture<void>& future) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30'000));
}

TEST_F(KeychainGatedTest, LockedKeyringIsAFailedReadAndNothingIsWrittenOverIt) {
    setGate("open");
    Account account = storedAccount();
    Keychain::write({{Account::idText(kOther), "other-secret"}});
    lockKeyring();
    Keychain::resetCache();

    auto expectLocked = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "the keychain call succeeded on a locked keyring";
        } catch (const KeychainError& error) {
            EXPECT_TRUE(error.errorDescription().startsWith("The keyring is locked"))
                << error.errorDescription().toStdString();
        }
    };
    expectLocked([] { Keychain::read(); });
    EXPECT_FALSE(Keychain::secret(kOther));
    expectLocked([&] { Keychain::store("new-secret", account.id); });

    // Unlocked again (the keyring starts unlocked): every secret is still there, and a store
    // now keeps the others.
    stopStartedKeyring();
    EXPECT_EQ(QJsonDocument::fromJson(itemSecret().value_or("").toUtf8()).object(),
              (QJsonObject{{Account::idText(kOther), "other-secret"}}));
    Keychain::store("new-secret", account.id);
    Keychain::resetCache();
    const Keychain::SecretMap both{{Account::idText(kOther), "other-secret"},
                                   {account.idText(), "new-secret"}};
    EXPECT_EQ(Keychain::read(), both);

    // The store, with the keyring locked once more.
    lockKeyring();
    Keychain::resetCache();
    AccountStore store;
    waitFor(store.loadSecrets());
    EXPECT_TRUE(store.keyringError().value_or("").startsWith("The keyring is locked"));
    EXPECT_FALSE(store.client(account.id));
    expectLocked([&] { store.save(account, "changed-secret"); });
    std::optional<QString> problem = store.remove(account.id);
    EXPECT_TRUE(
        problem.value_or("").contains("may still be stored in the keyring: The keyring is locked"))
        << problem.value_or("(no problem reported)").toStdString();
    EXPECT_TRUE(store.accounts().isEmpty());
    stopStartedKeyring();
    EXPECT_EQ(
        QJsonDocument::fromJson(itemSecret().value_or("").toUtf8()).object(),
        (QJsonObject{{Account::idText(kOther), "other-secret"}, {account.idText(), "new-secret"}}));
}

TEST_F(KeychainGatedTest, ClientWaitsForTheKeyringOnlyOnce) {
    setGate("open");
    Account account = storedAccount();
    Keychain::write({{account.idText(), "the-secret"}});
    stopStartedKeyring();
    Keychain::resetCache();

    // A Secret Service that never answers: the start-up read goes off the GUI thread, and
    // the first client() waits for that read to give up.
    setGate("hang");
    AccountStore store;
    QFuture<void> load = store.loadSecrets();
    EXPECT_FALSE(load.isFinished());
    EXPECT_FALSE(store.client(account.id));
    waitFor(load);
    EXPECT_TRUE(store.keyringError().value_or("").startsWith("No keyring is available"));

    // The keyring can start now, but client() does not wait for it on the GUI thread again
    // (each wait for a service that never answers froze the window for seconds) ...
    stopStartedKeyring();
    setGate("open");
    EXPECT_FALSE(store.client(account.id));
    // ... it reads the keyring again in the background once the failure is a while old.
    QSignalSpy secretsChanged(&store, &AccountStore::secretsChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.client(account.id).has_value(); }, 30'000));
    EXPECT_EQ(store.client(account.id)->credentials.secretAccessKey, "the-secret");
    EXPECT_FALSE(store.keyringError());
    EXPECT_GE(secretsChanged.count(), 1);
}

TEST_F(KeychainGatedTest, ServiceThatNeverStartsFailsInsteadOfHanging) {
    // The bus itself would wait two minutes for it (with_keyring.sh); CTest's time-out for this
    // test is well below that.
    setGate("hang");
    expectUnavailable([] { Keychain::read(); });
    expectUnavailable([] { Keychain::read(); });
    EXPECT_FALSE(Keychain::secret(kOther));
}

}  // namespace
}  // namespace vandrel

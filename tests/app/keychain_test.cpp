// Against a real Secret Service: an unlocked gnome-keyring in a private session bus.
#include "accounts/keychain.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "keyring_session.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// kSecond is written in lower case, and the expectations below show it stored in upper case.
const QUuid kFirst = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));

// An invalid document or an array gives an empty object. A missing item records a failure, and the
// empty result then also fails the caller's comparison.
QJsonObject storedMap() {
    std::optional<QString> bytes = itemSecret();
    EXPECT_TRUE(bytes) << "no keyring item";
    return bytes ? QJsonDocument::fromJson(bytes->toUtf8()).object() : QJsonObject();
}

class KeychainTest : public ::testing::Test {
protected:
    // Each test starts with no item and no cached read. The mode check stops the test when it is
    // not run under the keyring script.
    void SetUp() override {
        ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
        clearItem();
        Keychain::resetCache();
    }
};

TEST_F(KeychainTest, FirstStoreAddsTheItemAndTheSecondUpdatesIt) {
    EXPECT_TRUE(Keychain::read().isEmpty());
    EXPECT_EQ(itemCount(), 0) << "reading must not create the item";

    Keychain::store("secret-one", kFirst);
    EXPECT_EQ(storedMap(), (QJsonObject{{"11111111-2222-4333-8444-555555555555", "secret-one"}}));
    EXPECT_EQ(itemLabel(), "Vandrel");

    // Updating kFirst keeps kSecond. An item count of 1 below shows that the item was rewritten in
    // place rather than duplicated.
    Keychain::store("secret-two", kSecond);
    Keychain::store("secret-one-changed", kFirst);
    EXPECT_EQ(storedMap(),
              (QJsonObject{{"11111111-2222-4333-8444-555555555555", "secret-one-changed"},
                           {"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "secret-two"}}));
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(Keychain::secret(kSecond), "secret-two");
}

// The first secret() loads the item. A later change made by secret-tool stays hidden until
// resetCache().
TEST_F(KeychainTest, ReadsTheItemOnceAndThenServesTheCache) {
    storeItem(R"({"11111111-2222-4333-8444-555555555555":"from another program"})");
    EXPECT_EQ(Keychain::secret(kFirst), "from another program");
    EXPECT_FALSE(Keychain::secret(kSecond));

    storeItem(R"({"11111111-2222-4333-8444-555555555555":"changed later"})");
    EXPECT_EQ(Keychain::secret(kFirst), "from another program");
    Keychain::resetCache();
    EXPECT_EQ(Keychain::secret(kFirst), "changed later");
}

TEST_F(KeychainTest, RemovingTheLastSecretLeavesAnEmptyObject) {
    Keychain::store("secret-one", kFirst);
    Keychain::remove(kFirst);
    // The item stays in the keyring holding an empty JSON object.
    EXPECT_EQ(itemSecret(), "{}");
    EXPECT_EQ(itemCount(), 1);
    EXPECT_FALSE(Keychain::secret(kFirst));
}

TEST_F(KeychainTest, RemovingOneSecretKeepsTheOthers) {
    Keychain::store("secret-one", kFirst);
    Keychain::store("secret-two", kSecond);
    // Forces the removal to read the item again instead of using the cache.
    Keychain::resetCache();
    Keychain::remove(kFirst);
    EXPECT_EQ(storedMap(), (QJsonObject{{"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "secret-two"}}));
    // Removing what is not there writes nothing.
    storeItem(R"({"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE":"secret-two","x":"y"})");
    Keychain::remove(kFirst);
    // The cache still held only kSecond, so a write would have dropped "x". A size of 2 shows that
    // nothing was written.
    EXPECT_EQ(storedMap().size(), 2);
}

TEST_F(KeychainTest, UnreadableItemIsNeitherCachedNorOverwritten) {
    // The three cases are text that is not JSON, a JSON array, and an object whose value is a
    // number instead of a string.
    for (const char* bytes :
         {"not json", R"(["a"])", R"({"11111111-2222-4333-8444-555555555555":7})"}) {
        SCOPED_TRACE(bytes);
        storeItem(QString::fromUtf8(bytes));
        Keychain::resetCache();

        EXPECT_FALSE(Keychain::secret(kFirst));
        try {
            // Must throw rather than replace bytes it cannot parse.
            Keychain::store("new", kSecond);
            ADD_FAILURE() << "store wrote over an unreadable item";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), KeychainError::unreadableData);
            EXPECT_TRUE(error.errorDescription().contains("left unchanged"))
                << error.errorDescription().toStdString();
        }
        // A true return is how remove reports a failure. The item's bytes must still be exactly
        // what was stored.
        EXPECT_TRUE(Keychain::remove(kFirst)) << "a failed removal must be reported";
        EXPECT_EQ(itemSecret(), QString::fromUtf8(bytes));

        // Once the item is readable again, the next read sees it: the failure was not cached.
        storeItem(R"({"11111111-2222-4333-8444-555555555555":"fixed"})");
        EXPECT_EQ(Keychain::secret(kFirst), "fixed");
        Keychain::resetCache();
    }
}

// The item comes from secret-tool with the same two attributes. The store keeps that item's entry,
// merges in the new one, and leaves a single item.
TEST_F(KeychainTest, AStoreReplacesTheItemAnotherProgramCreated) {
    // secret-tool marks its item with a schema name of its own.
    storeItem(R"({"11111111-2222-4333-8444-555555555555":"from another program"})");
    Keychain::store("secret-two", kSecond);
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(storedMap(),
              (QJsonObject{{"11111111-2222-4333-8444-555555555555", "from another program"},
                           {"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "secret-two"}}));
}

// Two items carry the two shared attributes and are told apart only by an extra "origin"
// attribute.
TEST_F(KeychainTest, SeveralItemsAreMergedAndTheNextWriteLeavesOne) {
    const QString third = QStringLiteral("33333333-2222-4333-8444-555555555555");
    storeItem(R"({"11111111-2222-4333-8444-555555555555":"older","x":"only in the older"})",
              {"origin", "older"});
    // The keyring counts changes in whole seconds.
    QThread::msleep(1100);
    storeItem(QStringLiteral(R"({"11111111-2222-4333-8444-555555555555":"newer","%1":"third"})")
                  .arg(third),
              {"origin", "newer"});
    ASSERT_EQ(itemCount(), 2);

    // When both items hold the same key, the value from the later item ("newer") wins. Keys found
    // in only one item are kept.
    const Keychain::SecretMap merged{{"11111111-2222-4333-8444-555555555555", "newer"},
                                     {"x", "only in the older"},
                                     {third, "third"}};
    EXPECT_EQ(Keychain::read(), merged);

    // The first write after a merge leaves one item holding the merged map without kFirst.
    Keychain::remove(kFirst);
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(storedMap(), (QJsonObject{{"x", "only in the older"}, {third, "third"}}));
    Keychain::resetCache();
    EXPECT_EQ(Keychain::read(),
              (Keychain::SecretMap{{"x", "only in the older"}, {third, "third"}}));
}

// An empty or whitespace-only message falls back to "Keychain error" followed by the status, and
// what() returns the same text.
TEST(KeychainErrorTest, TextIsTheMessageOrTheStatus) {
    EXPECT_EQ(KeychainError(42, "").errorDescription(), "Keychain error 42");
    EXPECT_EQ(KeychainError(-3, "  ").errorDescription(), "Keychain error -3");
    EXPECT_EQ(KeychainError(2, "Cannot create an item in a locked collection").errorDescription(),
              "Cannot create an item in a locked collection");
    EXPECT_STREQ(KeychainError(42, "").what(), "Keychain error 42");
}

}  // namespace
}  // namespace vandrel

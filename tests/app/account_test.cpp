/*
 * Tests the Account value type and its JSON form. Account::make gives an empty record with a fresh
 * id, and toJson writes it as an object with seven keys. encodeList and decodeList turn a list
 * into bytes and back, and a list decodes only if every element passes fromJson's checks.
 * publicURL joins a bucket's stored public domain with an object key.
 */
#include "accounts/account.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace vandrel {
namespace {

using kestovar::R2Jurisdiction;

// A fixed id makes the uppercase check on the id possible. The non-ASCII name checks that the text
// survives encoding, and the two pins and one domain show that the collections round-trip.
Account sampleAccount() {
    Account account;
    account.id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    account.name = QStringLiteral("Work «EU»");
    account.accountID = QStringLiteral("0123456789abcdef0123456789abcdef");
    account.accessKeyID = QStringLiteral("AKID");
    account.jurisdiction = R2Jurisdiction::eu;
    account.pinnedBuckets = {QStringLiteral("photos"), QStringLiteral("b2")};
    account.publicDomains = {{QStringLiteral("photos"), QStringLiteral("cdn.example.com")}};
    return account;
}

// Malformed bytes give an empty QJsonObject, so callers must check parse errors separately, as
// MalformedObjectsFailToDecode does.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AccountTest, NewAccountIsEmptyWithAFreshId) {
    Account a = Account::make(), b = Account::make();
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.name.isEmpty() && a.accountID.isEmpty() && a.accessKeyID.isEmpty());
    EXPECT_EQ(a.jurisdiction, R2Jurisdiction::default_);
    EXPECT_TRUE(a.pinnedBuckets.isEmpty());
    EXPECT_TRUE(a.publicDomains.isEmpty());
}

TEST(AccountTest, JsonHasExactlySevenKeysWithUpperCaseIdAndRawJurisdiction) {
    QJsonObject json = sampleAccount().toJson();
    const QStringList keys = json.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{"id", "name", "accountID", "accessKeyID", "jurisdiction",
                             "pinnedBuckets", "publicDomains"}));
    // The id is written uppercase and without braces, even though sampleAccount sets it from
    // lowercase text.
    EXPECT_EQ(json["id"].toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json["jurisdiction"].toString(), "eu");
    EXPECT_EQ(json["pinnedBuckets"].toArray(), (QJsonArray{"photos", "b2"}));
    EXPECT_EQ(json["publicDomains"].toObject(), (QJsonObject{{"photos", "cdn.example.com"}}));

    // All seven keys are written also when empty.
    Account bare = Account::make();
    QJsonObject bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 7);
    // The default jurisdiction is written as the string "default", so the key is never left out.
    EXPECT_EQ(bareJson["jurisdiction"].toString(), "default");
    EXPECT_TRUE(bareJson["pinnedBuckets"].isArray());
    EXPECT_TRUE(bareJson["publicDomains"].isObject());
}

TEST(AccountTest, ListRoundTripKeepsEveryFieldAndTheOrder) {
    Account first = sampleAccount();
    Account second = Account::make();
    second.name = QStringLiteral("second");
    second.jurisdiction = R2Jurisdiction::fedramp;
    QList<Account> list{first, second};
    auto decoded = Account::decodeList(Account::encodeList(list));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, list);
    // Equal decoded and original accounts must also hash the same, or QSet and QHash lookups would
    // treat them as different.
    EXPECT_EQ(qHash(decoded->first()), qHash(first));
    // An empty array is a valid empty list, unlike the bytes rejected in
    // OneMalformedElementEmptiesTheWholeList.
    EXPECT_EQ(Account::decodeList("[]"), QList<Account>{});
}

// The second object uses a lowercase id, nulls for the optional keys and an unknown key. It still
// decodes, and the id comes back uppercase.
TEST(AccountTest, MissingOrNullOptionalKeysTakeTheirDefaults) {
    for (const char* json :
         {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a",
              "accessKeyID":"k"})",
          R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","accountID":"a",
              "accessKeyID":"k","jurisdiction":null,"pinnedBuckets":null,
              "publicDomains":null,"somethingNew":1})"}) {
        auto account = Account::fromJson(parse(json));
        ASSERT_TRUE(account) << json;
        EXPECT_EQ(account->idText(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(account->name, "n");
        EXPECT_EQ(account->jurisdiction, R2Jurisdiction::default_);
        EXPECT_TRUE(account->pinnedBuckets.isEmpty());
        EXPECT_TRUE(account->publicDomains.isEmpty());
    }
}

// Each case is valid JSON, as the loop checks first, so every rejection comes from fromJson's own
// rules. These include the four required keys, exact value types, a braceless UUID and a lowercase
// jurisdiction name.
TEST(AccountTest, MalformedObjectsFailToDecode) {
    const char* cases[] = {
        R"({"name":"n","accountID":"a","accessKeyID":"k"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","accountID":"a","accessKeyID":"k"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accessKeyID":"k"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a"})",
        R"({"id":"not-a-uuid","name":"n","accountID":"a","accessKeyID":"k"})",
        R"({"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","name":"n","accountID":"a","accessKeyID":"k"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7,"accountID":"a","accessKeyID":"k"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":null})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","jurisdiction":"EU"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","jurisdiction":1})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","pinnedBuckets":"photos"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","pinnedBuckets":["a",2]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","publicDomains":["x"]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","accountID":"a","accessKeyID":"k","publicDomains":{"b":true}})",
    };
    for (const char* json : cases) {
        QJsonParseError error{};
        QJsonDocument::fromJson(QByteArray(json), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
        EXPECT_FALSE(Account::fromJson(parse(json))) << json;
    }
}

// Two good accounts plus one without accessKeyID still give no list at all, rather than a list of
// the two good ones.
TEST(AccountTest, OneMalformedElementEmptiesTheWholeList) {
    QJsonArray array{sampleAccount().toJson(), Account::make().toJson()};
    QJsonObject broken = Account::make().toJson();
    broken.remove("accessKeyID");
    array.append(broken);
    EXPECT_FALSE(Account::decodeList(QJsonDocument(array).toJson()));

    // Empty bytes, a non-array, an array of non-objects, an empty object, broken JSON and null all
    // fail the same way.
    for (const char* bytes : {"", "{}", "[1]", "[{}]", "not json", "[", "null"}) {
        EXPECT_FALSE(Account::decodeList(bytes)) << bytes;
    }
}

TEST(AccountTest, PublicURL) {
    const struct {
        const char* domain;  // nullptr: the bucket has none
        const char* key;
        const char* expected;  // nullptr: no URL
    } cases[] = {
        {"cdn.example.com/", "a b/c.txt", "https://cdn.example.com/a%20b/c.txt"},
        {"http://cdn.example.com//", "x.png", "http://cdn.example.com/x.png"},
        {" \tcdn.example.com \t", "k", "https://cdn.example.com/k"},
        {"https://cdn.example.com/sub/", "dir/ü+&.txt",
         "https://cdn.example.com/sub/dir/%C3%BC%2B%26.txt"},
        {"   ", "k", nullptr},
        {"", "k", nullptr},
        {nullptr, "k", nullptr},
    };
    // In these cases, surrounding whitespace is trimmed and a missing scheme becomes https.
    // Trailing slashes fold into one separator. The key is percent-encoded, so "a b" becomes
    // "a%20b" and "ü+&" becomes "%C3%BC%2B%26". A blank or absent domain gives no URL.
    for (const auto& c : cases) {
        Account account = Account::make();
        if (c.domain) account.publicDomains.insert("photos", QString::fromUtf8(c.domain));
        // A domain for another bucket is always present, so a URL could only come from the
        // "photos" entry and never from some other bucket's domain.
        account.publicDomains.insert("other", "other.example.com");
        auto url = account.publicURL("photos", QString::fromUtf8(c.key));
        if (c.expected) {
            ASSERT_TRUE(url) << c.domain;
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
        } else {
            EXPECT_FALSE(url) << (c.domain ? c.domain : "(none)");
        }
    }
}

}  // namespace
}  // namespace vandrel

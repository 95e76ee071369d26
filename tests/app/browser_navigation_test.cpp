// Navigation, the remembered folder and the rows of a listing, over a scripted listing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include "browser/browser_model.hpp"
#include "browser_test_support.hpp"
#include "kestovar/r2_error.hpp"
#include "scripted_session.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using kestovar::R2Client;

// Preference key under which the model stores the folder last shown for each account and bucket;
// the tests read and overwrite that value directly.
const QString kLastPrefixes = PreferenceKey::lastPrefixes;

// Builds a ListBucketResult body around the given elements. An empty token gives a last page;
// listing("", "next") gives IsTruncated true with NextContinuationToken "next", so the model sees
// a further page.
std::string listing(const std::string& inner, const std::string& nextToken = {}) {
    std::string truncated = nextToken.empty()
                                ? "<IsTruncated>false</IsTruncated>"
                                : "<IsTruncated>true</IsTruncated><NextContinuationToken>" +
                                      nextToken + "</NextContinuationToken>";
    return "<?xml version=\"1.0\"?><ListBucketResult>" + inner + truncated + "</ListBucketResult>";
}

// A CommonPrefixes element, which the model shows as a folder row.
std::string folder(const std::string& prefix) {
    return "<CommonPrefixes><Prefix>" + prefix + "</Prefix></CommonPrefixes>";
}

// LastModified and the ETag (the quoted key) are fixed, so the row test can check the parsed date
// and etag exactly.
std::string object(const std::string& key, int size = 1) {
    return "<Contents><Key>" + key + "</Key><Size>" + std::to_string(size) +
           "</Size><LastModified>2024-03-05T06:07:08.009Z</LastModified><ETag>\"" + key +
           "\"</ETag></Contents>";
}

// The "prefix" parameter of a listing URL; "" when it has none.
std::string prefixOf(const std::string& url) {
    // Only the first "prefix=" is read. When no '&' follows, end is npos and substr takes the rest
    // of the URL; "?delimiter=%2F&prefix=a%2Fb%2F&max-keys=1000" gives "a/b/".
    auto at = url.find("prefix=");
    if (at == std::string::npos) return {};
    auto end = url.find('&', at);
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(url.substr(at + 7, end - at - 7)))
        .toStdString();
}

// Each test starts with no remembered folders and a session that answers every request with an
// empty, untruncated listing.
class BrowserNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::store()->clear();
        session->respondWith([](const RecordedRequest&) {
            return ScriptedAnswer{200, {}, listing(""), nullptr};
        });
    }
    // Cleared again so a folder remembered here does not decide where a model in a later test
    // starts.
    void TearDown() override { Preferences::store()->clear(); }

    // Each call builds a new client over the same scripted session, so every model in a test
    // records into one request list. The id and bucket make up the remembered-folder key.
    std::unique_ptr<BrowserModel> makeModel(const QString& bucket = "photos",
                                            const QUuid& id = kAccount) {
        R2Client client(kestovar::R2Credentials{"acct", "AKID", "SECRET"}, session,
                        kestovar::TransferOptions(1, 0));
        return std::make_unique<BrowserModel>(id, bucket, client);
    }

    // The prefix of every recorded request in sending order, "" for a listing of the root.
    std::vector<std::string> listedPrefixes() const {
        std::vector<std::string> prefixes;
        for (const RecordedRequest& r : session->requests())
            prefixes.push_back(prefixOf(r.request.url));
        return prefixes;
    }

    // Fixed account id; the remembered-folder test matches its upper-case text form in the stored
    // key.
    static inline const QUuid kAccount{"{6f1e3b9a-0c2d-4e5f-8a7b-9c0d1e2f3a4b}"};
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
};

TEST_F(BrowserNavigationTest, OpenAndGoBackKeepAHistoryAndListEachFolderShown) {
    auto model = makeModel();
    // Events are processed first, so the empty request list below shows that constructing a model
    // queues no listing either.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->prefix(), "");
    EXPECT_FALSE(model->canGoBack());
    EXPECT_EQ(model->breadcrumbs(), (QList<Breadcrumb>{{"photos", ""}}));
    EXPECT_TRUE(session->requests().empty()) << "a new model lists nothing by itself";

    QSignalSpy prefixes(model.get(), &BrowserModel::prefixChanged);
    model->open("a/");
    EXPECT_EQ(model->prefix(), "a/");
    EXPECT_EQ(model->historyLength(), 1);
    // The prefix changes at once, but the listing is sent on a later event-loop turn, so the
    // request list is still empty here.
    EXPECT_TRUE(session->requests().empty()) << "the reload starts on a later turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->requests().size() == 1; }, kWaitMs));

    ASSERT_TRUE(openAndWait(*model, "a/b/"));
    EXPECT_EQ(model->historyLength(), 2);
    EXPECT_EQ(model->breadcrumbs(),
              (QList<Breadcrumb>{{"photos", ""}, {"a", "a/"}, {"b", "a/b/"}}));

    // Reopening the folder already shown adds no history and sends no request, which the two
    // checks after the wait confirm.
    model->open("a/b/");  // the folder shown: nothing at all
    QTest::qWait(50);
    EXPECT_EQ(model->historyLength(), 2);
    EXPECT_EQ(session->requests().size(), 2u);

    // The watch is made before goBack so it catches the listing that goBack starts.
    ListingWatch back(*model);
    model->goBack();
    EXPECT_EQ(model->prefix(), "a/");
    EXPECT_EQ(model->historyLength(), 1);
    ASSERT_TRUE(back.ended());
    ListingWatch root(*model);
    model->goBack();
    EXPECT_EQ(model->prefix(), "");
    EXPECT_FALSE(model->canGoBack());
    EXPECT_EQ(model->breadcrumbs(), (QList<Breadcrumb>{{"photos", ""}}));
    ASSERT_TRUE(root.ended());
    // With no history left goBack changes nothing and lists nothing, so exactly four listings
    // appear below.
    model->goBack();  // no history left
    QTest::qWait(50);
    EXPECT_EQ(model->prefix(), "");

    // Two opens and two goBacks each listed once; the repeated open and the final goBack added
    // none.
    EXPECT_EQ(listedPrefixes(), (std::vector<std::string>{"a/", "a/b/", "a/", ""}));
    QStringList shown;
    for (const auto& signal : prefixes)
        shown.append(signal.at(0).toString());
    EXPECT_EQ(shown, (QStringList{"a/", "a/b/", "a/", ""}));
    for (const RecordedRequest& r : session->requests()) {
        // Every listing is delimited by "/" and asks for pages of 1000 keys.
        EXPECT_NE(r.request.url.find("delimiter=%2F"), std::string::npos);
        EXPECT_NE(r.request.url.find("max-keys=1000"), std::string::npos);
    }
}

TEST_F(BrowserNavigationTest, EveryCrumbOpensARealAncestorOfTheFolderShown) {
    const struct {
        QString prefix;
        QList<Breadcrumb> crumbs;
    } cases[] = {
        {"a/b/", {{"photos", ""}, {"a", "a/"}, {"b", "a/b/"}}},
        // An empty folder name is a folder of its own: "b" must open "a//b/", not "a/b/".
        {"a//b/", {{"photos", ""}, {"a", "a/"}, {"", "a//"}, {"b", "a//b/"}}},
        {"/x/", {{"photos", ""}, {"", "/"}, {"x", "/x/"}}},
        {"a//", {{"photos", ""}, {"a", "a/"}, {"", "a//"}}},
    };
    // Breadcrumbs are checked right after open, without waiting for the listing, so they follow
    // from the prefix alone.
    for (const auto& c : cases) {
        auto model = makeModel();
        model->open(c.prefix);
        EXPECT_EQ(model->breadcrumbs(), c.crumbs) << c.prefix.toStdString();
        // Each crumb's prefix must begin the shown prefix, so a crumb never opens a folder that is
        // not an ancestor.
        for (const Breadcrumb& crumb : model->breadcrumbs())
            EXPECT_TRUE(c.prefix.startsWith(crumb.prefix)) << crumb.prefix.toStdString();
    }
}

TEST_F(BrowserNavigationTest, TheFolderShownIsRememberedPerAccountAndBucket) {
    const QUuid otherAccount = QUuid::createUuid();
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "a/b/"));

    // Opening "a/b/" stored exactly one entry: this account and bucket.
    QVariantMap stored = Preferences::value(kLastPrefixes).toMap();
    ASSERT_EQ(stored.size(), 1);
    const QString key = stored.firstKey();
    // Key form: the account id without braces in upper case, a slash, then the bucket name.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}/photos$")
                    .match(key)
                    .hasMatch())
        << key.toStdString();
    EXPECT_EQ(QUuid(key.left(36)), kAccount);
    EXPECT_EQ(stored.value(key), "a/b/");

    // A new model for the same account and bucket starts in the remembered folder, but with an
    // empty history.
    EXPECT_EQ(makeModel()->prefix(), "a/b/");
    EXPECT_EQ(makeModel()->historyLength(), 0);
    // Another bucket or another account has its own entry, so these start at the root.
    EXPECT_EQ(makeModel("videos")->prefix(), "");
    EXPECT_EQ(makeModel("photos", otherAccount)->prefix(), "");

    auto videos = makeModel("videos");
    ASSERT_TRUE(openAndWait(*videos, "x/"));
    // Going back to the root removes this entry instead of storing "", leaving only the entry for
    // "videos".
    ASSERT_TRUE(openAndWait(*model, ""));  // the root is remembered as no entry
    stored = Preferences::value(kLastPrefixes).toMap();
    EXPECT_FALSE(stored.contains(key));
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(makeModel("videos")->prefix(), "x/");
    EXPECT_EQ(makeModel()->prefix(), "");
}

// Each case stores something other than a map of strings, including a map whose matching entry is
// readable; the whole value is ignored and the model starts at the root.
TEST_F(BrowserNavigationTest, AStoredValueThatIsNotADictionaryOfStringsCountsAsEmpty) {
    const QString key = kAccount.toString(QUuid::WithoutBraces).toUpper() + "/photos";
    const QVariant unreadable[] = {
        QVariantMap{{key, "a/"}, {"other/bucket", 5}},
        QVariantMap{{key, QStringList{"a/"}}},
        QVariant("a/"),
        QVariant(QStringList{key, "a/"}),
    };
    for (const QVariant& value : unreadable) {
        // The type name tells the four cases apart in a failure message.
        SCOPED_TRACE(value.typeName());
        Preferences::setValue(kLastPrefixes, value);
        auto model = makeModel();
        EXPECT_EQ(model->prefix(), "");
        ASSERT_TRUE(openAndWait(*model, "c/"));
        // The next save replaces the unreadable value with a map holding only the new entry,
        // dropping "other/bucket" too.
        EXPECT_EQ(Preferences::value(kLastPrefixes), QVariant(QVariantMap{{key, "c/"}}));
    }
}

TEST_F(BrowserNavigationTest, RowsAreEachPagesFoldersThenObjectsWithoutTheFolderMarker) {
    // Page one carries the "x/" marker, an object before a folder and the token "next"; the URL of
    // page two carries continuation-token=next.
    session->respondWith([](const RecordedRequest& r) {
        if (r.request.url.find("continuation-token=next") != std::string::npos) {
            return ScriptedAnswer{200, {}, listing(object("x/g.txt") + folder("x/z/")), nullptr};
        }
        return ScriptedAnswer{
            200,
            {},
            listing(object("x/", 0) + object("x/f.txt", 12) + folder("x/a/"), "next"),
            nullptr};
    });
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "x/"));
    // The answer lists "x/a/" after the objects, yet the folder row comes first, and the zero-size
    // "x/" marker is not a row.
    ASSERT_EQ(keys(model->entries()), (QStringList{"x/a/", "x/f.txt"}));
    EXPECT_EQ(model->entries()[0], Entry::folder("x/a/"));
    const Entry& file = model->entries()[1];
    EXPECT_EQ(file.kind, Entry::Kind::object);
    EXPECT_EQ(file.size, 12);
    EXPECT_EQ(file.etag, "\"x/f.txt\"");
    EXPECT_EQ(file.modified, QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8, 9), Qt::UTC));
    EXPECT_EQ(model->nextToken(), "next");

    // The watch is set up before loadMore so it sees the appended page end.
    ListingWatch more(*model);
    QFuture<void> loaded = model->loadMore();
    ASSERT_TRUE(more.ended());
    // Page two's rows follow page one's, and within the page its folder again precedes its object.
    EXPECT_EQ(keys(model->entries()), (QStringList{"x/a/", "x/f.txt", "x/z/", "x/g.txt"}));
    EXPECT_FALSE(model->canLoadMore());
    ASSERT_TRUE(finished(loaded));

    const auto sent = session->requests().size();
    // With no next token, loadMore hands back a future that is already finished and sends nothing,
    // as the unchanged count after the wait shows.
    EXPECT_TRUE(model->loadMore().isFinished());  // no next page: nothing to ask for
    QTest::qWait(50);
    EXPECT_EQ(session->requests().size(), sent);
}

TEST_F(BrowserNavigationTest, AFailedReloadClearsTheRowsAndShowsTheDescribedError) {
    // The responder captures this flag by reference, so the test switches between healthy and
    // failing answers between reloads.
    std::atomic<bool> fail{false};
    session->respondWith([&](const RecordedRequest&) {
        if (fail) {
            // A 404 with an S3-style Error body; the model shows it as "Code: Message".
            return ScriptedAnswer{404,
                                  {},
                                  "<Error><Code>NoSuchBucket</Code><Message>The specified bucket "
                                  "does not exist</Message></Error>",
                                  nullptr};
        }
        // One object, one folder and the token "more", so two rows and canLoadMore after the first
        // reload.
        return ScriptedAnswer{200, {}, listing(object("k") + folder("d/"), "more"), nullptr};
    });
    auto model = makeModel();
    QFuture<void> first = model->reload();
    ASSERT_TRUE(finished(first));
    ASSERT_EQ(model->entries().size(), 2);
    ASSERT_TRUE(model->canLoadMore());

    fail = true;
    QSignalSpy errors(model.get(), &BrowserModel::errorChanged);
    QFuture<void> failed = model->reload();
    // Loading is set as soon as reload returns, while the old rows remain until the answer
    // arrives.
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->entries().size(), 2) << "rows stay while the request runs";
    ASSERT_TRUE(finished(failed));
    // The future finishes without an exception; the failure is shown only through error(), the
    // emptied rows and the lost next page.
    EXPECT_NO_THROW(failed.waitForFinished());  // a reload never fails: the error is state
    EXPECT_FALSE(failed.isCanceled());
    EXPECT_TRUE(model->entries().isEmpty());
    EXPECT_FALSE(model->canLoadMore());
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->error(), "NoSuchBucket: The specified bucket does not exist");
    EXPECT_EQ(errors.count(), 1);

    fail = false;
    QFuture<void> again = model->reload();
    // The old error is cleared when reload is called, before its answer arrives.
    EXPECT_FALSE(model->error()) << "cleared as the reload starts";
    ASSERT_TRUE(finished(again));
    EXPECT_EQ(model->entries().size(), 2);
    EXPECT_FALSE(model->error());
}

}  // namespace
}  // namespace vandrel

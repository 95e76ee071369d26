// Listing against the peer: paging a large folder, stale answers, and stopping on destruction.
#include <gtest/gtest.h>

#include <QSet>

#include "browser_peer_fixture.hpp"
#include "shared/background.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

constexpr int kObjects = 1003;

// "big/" (a marker), kObjects objects "big/f0000"..., and the folder "big/zz/".
std::vector<std::string> bigFolder() {
    std::vector<std::string> keys{"big/", "big/zz/inner"};
    for (int i = 0; i < kObjects; ++i)
        keys.push_back(QString::asprintf("big/f%04d", i).toStdString());
    return keys;
}

using BrowserListingTest = BrowserPeerTest;

TEST_F(BrowserListingTest, ALargeFolderOpensWithOnePageAndPagesOnWithLoadMore) {
    put(bigFolder());
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "big/"));
    EXPECT_EQ(sent("GET"), 1) << "one request opens the folder";
    // The first page holds 1000 keys, the marker among them, which is not a row.
    ASSERT_EQ(model->entries().size(), 999);
    ASSERT_TRUE(model->canLoadMore());
    EXPECT_FALSE(keys(model->entries()).contains("big/"));
    for (const Entry& entry : model->entries())
        EXPECT_EQ(entry.kind, Entry::Kind::object) << entry.key.toStdString();

    // A failed page keeps the rows and the token, so the same page can be asked for again.
    arm(R"({"method":"GET","path":"/)" + bucket +
        R"(","query":"continuation-token","action":"status","status":503,"code":"SlowDown","message":"Reduce your request rate."})");
    const auto token = model->nextToken();
    QSignalSpy replaced(model.get(), &BrowserModel::entriesReplaced);
    QSignalSpy appended(model.get(), &BrowserModel::entriesAppended);
    QFuture<void> failed = model->loadMore();
    ASSERT_TRUE(finished(failed));
    EXPECT_EQ(model->error(), "SlowDown: Reduce your request rate.");
    EXPECT_EQ(model->entries().size(), 999);
    EXPECT_EQ(model->nextToken(), token);
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(replaced.count() + appended.count(), 0) << "a failed page changes no row";

    // While a listing runs another page is not asked for. A reload replaces the rows.
    QFuture<void> reload = model->reload();
    EXPECT_TRUE(model->loadMore().isFinished());
    ASSERT_TRUE(finished(reload));
    EXPECT_EQ(sent("GET", "continuation-token"), 1);
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(appended.count(), 0);

    // A page is appended after the rows there were, which stay as they were.
    const QStringList before = keys(model->entries());
    QFuture<void> more = model->loadMore();
    ASSERT_TRUE(finished(more));
    EXPECT_EQ(replaced.count(), 1) << "appending does not replace";
    ASSERT_EQ(appended.count(), 1);
    const qsizetype first = appended.first().at(0).value<qsizetype>();
    const qsizetype count = appended.first().at(1).value<qsizetype>();
    EXPECT_EQ(first, 999);
    EXPECT_EQ(count, kObjects + 1 - 999);
    EXPECT_EQ(model->entries().size(), first + count);
    EXPECT_EQ(keys(model->entries()).mid(0, first), before);
    EXPECT_FALSE(model->canLoadMore());
    EXPECT_FALSE(model->error());
    QStringList listed = keys(model->entries());
    QSet<QString> expected;
    for (const std::string& key : bigFolder()) {
        if (key != "big/" && key != "big/zz/inner") expected.insert(QString::fromStdString(key));
    }
    expected.insert("big/zz/");
    EXPECT_EQ(listed.size(), kObjects + 1) << "no row twice";
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), expected);
    // The second page's folder follows the first page's objects: rows are never re-sorted.
    EXPECT_EQ(listed.indexOf("big/zz/"), 999);

    const int requests = sent("GET");
    EXPECT_TRUE(model->loadMore().isFinished());
    QTest::qWait(50);
    EXPECT_EQ(sent("GET"), requests);
}

TEST_F(BrowserListingTest, AnAnswerToAnOlderReloadChangesNothing) {
    struct Case {
        const char* what;
        bool sameFolder;  // the newer reload lists the same folder (else another one)
        bool staleFails;  // the older answer is a failure (else rows)
    };
    const Case cases[] = {
        {"rows, then another folder opened", false, false},
        {"failure, then another folder opened", false, true},
        {"rows, then the same folder reloaded", true, false},
        {"failure, then the same folder reloaded", true, true},
    };
    put({"a/one", "b/two"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::store()->clear();  // start at the root again
        auto model = makeModel();
        ASSERT_TRUE(openAndWait(*model, "a/"));

        session->holdNext("GET", {"list-type=2", "prefix=a%2F"});
        QFuture<void> stale = model->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));

        QStringList current;
        if (c.sameFolder) {
            put("a/three", "new");
            QFuture<void> fresh = model->reload();
            ASSERT_TRUE(finished(fresh));
            current = {"a/one", "a/three"};
        } else {
            ASSERT_TRUE(openAndWait(*model, "b/"));
            current = {"b/two"};
        }
        ASSERT_EQ(keys(model->entries()), current);

        QSignalSpy replaced(model.get(), &BrowserModel::entriesReplaced);
        QSignalSpy appended(model.get(), &BrowserModel::entriesAppended);
        session->release(c.staleFails);
        ASSERT_TRUE(finished(stale));
        EXPECT_FALSE(stale.isCanceled());
        EXPECT_EQ(keys(model->entries()), current);
        EXPECT_EQ(replaced.count() + appended.count(), 0);
        EXPECT_FALSE(model->isLoading());
        EXPECT_FALSE(model->error());
        client.deleteObject(bucket, "a/three");
    }
}

TEST_F(BrowserListingTest, AnAnswerForTheFolderLeftIsNeverShownUnderTheNewOne) {
    put({"a/one", "b/two"});
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "a/"));
    QList<QStringList> shown;
    QObject::connect(model.get(), &BrowserModel::entriesReplaced,
                     [&] { shown.append(keys(model->entries())); });

    // The answer for "a/" arrives, but is applied only after "b/" has been opened.
    QFuture<void> stale = model->reload();
    ASSERT_TRUE(ioThreadPool().waitForDone(kWaitMs));
    ListingWatch watch(*model);
    model->open("b/");
    ASSERT_TRUE(watch.ended());
    ASSERT_TRUE(finished(stale));
    EXPECT_EQ(shown, QList<QStringList>{{"b/two"}});
    EXPECT_EQ(keys(model->entries()), QStringList{"b/two"});
}

TEST_F(BrowserListingTest, APageOrFailureOfAListingThatAReloadReplacedIsDropped) {
    put(bigFolder());
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "page");
        Preferences::store()->clear();  // start at the root again
        auto model = makeModel();
        ASSERT_TRUE(openAndWait(*model, "big/"));
        ASSERT_TRUE(model->canLoadMore());

        session->holdNext("GET", {"continuation-token"});
        QFuture<void> more = model->loadMore();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
        QFuture<void> reload = model->reload();
        ASSERT_TRUE(finished(reload));
        ASSERT_EQ(model->entries().size(), 999);

        session->release(fails);
        ASSERT_TRUE(finished(more));
        EXPECT_EQ(model->entries().size(), 999);
        EXPECT_TRUE(model->canLoadMore());
        EXPECT_FALSE(model->isLoading());
        EXPECT_FALSE(model->error());
    }
}

TEST_F(BrowserListingTest, DestroyingTheModelStopsItsRequestAndEndsItsFutureCancelled) {
    arm(R"({"method":"GET","path":"/)" + bucket + R"(","action":"stall"})");
    auto model = makeModel();
    QFuture<void> reload = model->reload();
    // Wait until the peer has the request (and will never answer it).
    auto listed = [&] {
        for (const PeerRequest& r : peerLog())
            if (r.method == "GET") return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(listed, kWaitMs));
    model.reset();
    ASSERT_TRUE(finished(reload));
    EXPECT_TRUE(reload.isCanceled());
    EXPECT_FALSE(failure(reload)) << "cancelled silently, not failed";
    // Without the stop the request would wait for the minute-long idle time-out.
    EXPECT_TRUE(ioThreadPool().waitForDone(20'000));
}

}  // namespace
}  // namespace vandrel

// Planning downloads and fetching preview copies through the model, against the peer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "accounts/account_store.hpp"
#include "browser/browser_error.hpp"
#include "preview/preview_cache.hpp"
#include "preview/preview_fetcher.hpp"
#include "browser_peer_fixture.hpp"
#include "shared/background.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

using BrowserFilesTest = BrowserPeerTest;

// Returns the matching row or nullptr; the callers copy or dereference it at once.
const Entry* row(const BrowserModel& model, const QString& key) {
    for (const Entry& entry : model.entries()) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

QByteArray contents(const QString& file) {
    QFile in(file);
    // A marker value keeps a missing file from comparing equal to empty contents.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

// Whatever the preview cache holds for the entry: its copy, temporary files, anything.
QStringList cached(const QString& bucket, const Entry& entry) {
    // Hidden and system entries are listed too, so leftover temporary files show up.
    const QDir folder(PreviewCache::root() + "/" + PreviewCache::folderName(bucket, entry));
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void overwrite(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    // ASSERT in a void helper ends only the helper, not the calling test.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

TEST_F(BrowserFilesTest, DownloadItemsAreRelativeToTheFolderShown) {
    put("a/b/", "");
    put("a/b/c/d.txt", "four");
    put("a/b/e.txt", "55555");
    put("a/b/empty/", "");
    put("a/x.txt", "x");
    put("a/quiet/", "");
    put("other/o", "o");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "a/"));
    ASSERT_TRUE(row(*model, "a/b/") && row(*model, "a/x.txt") && row(*model, "a/quiet/"));

    // a/quiet/ holds only its marker and yields no item; other/o lies outside the shown folder and
    // is never listed.
    QFuture<DownloadPlan> planned = model->downloadItems(
        {*row(*model, "a/b/"), *row(*model, "a/x.txt"), *row(*model, "a/quiet/")});
    ASSERT_TRUE(finished(planned));
    ASSERT_FALSE(failure(planned)) << AccountStore::describe(failure(planned)).toStdString();
    QList<DownloadItem> expected{
        {"a/b/c/d.txt", 4, "b/c/d.txt"}, {"a/b/e.txt", 5, "b/e.txt"}, {"a/x.txt", 1, "x.txt"}};
    EXPECT_EQ(planned.result(), (DownloadPlan{expected, {}}));
    // Planning may list but must never fetch or change objects.
    for (const SentRequest& r : session->requests())
        EXPECT_EQ(r.method, "GET") << "planning only lists";
}

TEST_F(BrowserFilesTest, AnUnsafeKeyIsLeftOutOfTheDownloadPlan) {
    auto model = makeModel();
    // A ".." key is refused without any listing, leaving no items.
    Entry dotDot;
    dotDot.key = "..";
    dotDot.size = 3;
    QFuture<DownloadPlan> planned = model->downloadItems({dotDot});
    ASSERT_TRUE(finished(planned));
    ASSERT_FALSE(failure(planned));
    EXPECT_EQ(planned.result(), (DownloadPlan{{}, {".."}}));
}

TEST_F(BrowserFilesTest, APreviewCopyIsReusedByIdentityAndFetchedAgainOnASizeChange) {
    put("p/photo.jpg", "first");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "p/"));
    const Entry first = *row(*model, "p/photo.jpg");
    // This counts the GET requests for this object's key.
    auto objectGets = [&] { return sent("GET", "/p/photo.jpg"); };

    QFuture<QString> fetched = PreviewFetcher::of(*model).fetch(first);
    ASSERT_TRUE(finished(fetched));
    ASSERT_FALSE(failure(fetched)) << AccountStore::describe(failure(fetched)).toStdString();
    const QString file = fetched.result();
    // The copy must land under the cache home that the test environment sets.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    ASSERT_FALSE(cacheHome.isEmpty());
    EXPECT_TRUE(file.startsWith(cacheHome + "/")) << file.toStdString();
    EXPECT_TRUE(file.contains("/Preview/"));
    EXPECT_EQ(QFileInfo(file).fileName(), "photo.jpg");
    EXPECT_EQ(contents(file), "first");
    EXPECT_EQ(objectGets(), 1);

    // Another model (another run of the program) finds the same copy without a request.
    auto later = makeModel();
    QFuture<QString> reused = PreviewFetcher::of(*later).fetch(first);
    ASSERT_TRUE(finished(reused));
    EXPECT_EQ(reused.result(), file);
    EXPECT_EQ(objectGets(), 1);

    // A copy of another size at that place is fetched again.
    overwrite(file, "damaged copy");
    QFuture<QString> refetched = PreviewFetcher::of(*model).fetch(first);
    ASSERT_TRUE(finished(refetched));
    EXPECT_EQ(refetched.result(), file);
    EXPECT_EQ(contents(file), "first");
    EXPECT_EQ(objectGets(), 2);

    // A changed object is another identity: a new copy in a folder of its own.
    put("p/photo.jpg", "second, longer");
    QFuture<void> relisted = model->reload();
    ASSERT_TRUE(finished(relisted));
    const Entry changed = *row(*model, "p/photo.jpg");
    QFuture<QString> renewed = PreviewFetcher::of(*model).fetch(changed);
    ASSERT_TRUE(finished(renewed));
    EXPECT_NE(QFileInfo(renewed.result()).path(), QFileInfo(file).path());
    EXPECT_EQ(contents(renewed.result()), "second, longer");
    EXPECT_EQ(contents(file), "first");
}

TEST_F(BrowserFilesTest, APreviewThatCannotBeFetchedFails) {
    auto model = makeModel();
    Entry missing;
    missing.key = "nowhere.txt";
    missing.size = 4;
    QFuture<QString> fetched = PreviewFetcher::of(*model).fetch(missing);
    ASSERT_TRUE(finished(fetched));
    EXPECT_TRUE(AccountStore::describe(failure(fetched)).startsWith("NoSuchKey"))
        << AccountStore::describe(failure(fetched)).toStdString();

    // A file where the copy's folder belongs.
    put("blocked.txt", "data");
    Entry blocked = missing;
    blocked.key = "blocked.txt";
    const QString folder = PreviewCache::root() + "/" +
                           PreviewCache::folderName(QString::fromStdString(bucket), blocked);
    // With a plain file at the copy's folder path, the folder can't be created, and the fetch
    // fails before any GET.
    ASSERT_TRUE(QDir().mkpath(PreviewCache::root()));
    overwrite(folder, "in the way");
    QFuture<QString> refused = PreviewFetcher::of(*model).fetch(blocked);
    ASSERT_TRUE(finished(refused));
    std::exception_ptr error = failure(refused);
    EXPECT_TRUE(AccountStore::describe(error).startsWith("Can't create the folder “" + folder))
        << AccountStore::describe(error).toStdString();
    EXPECT_EQ(sent("GET", "/blocked.txt"), 0);
}

TEST_F(BrowserFilesTest, ANewerPreviewStopsTheRunningOneWhichEndsCancelledLeavingNoFile) {
    put("p/a.txt", "the first file");
    put("p/b.txt", "the second");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "p/"));
    const Entry a = *row(*model, "p/a.txt"), b = *row(*model, "p/b.txt");
    const QString own = QString::fromStdString(bucket);

    // The whole body of a.txt has arrived (in a temporary file) when its answer is held.
    session->holdNext("GET", {"/p/a.txt"});
    QFuture<QString> first = PreviewFetcher::of(*model).fetch(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    // A second request for the same copy joins the running fetch rather than sending another GET.
    QFuture<QString> joined = PreviewFetcher::of(*model).fetch(a);  // the same copy: the same fetch

    // Starting b's preview stops a's fetch, and both of a's futures end cancelled, with no
    // exception.
    QFuture<QString> second = PreviewFetcher::of(*model).fetch(b);
    for (const QFuture<QString>& stopped : {first, joined}) {
        ASSERT_TRUE(finished(stopped));
        EXPECT_TRUE(stopped.isCanceled());
        EXPECT_FALSE(failure(stopped)) << "cancelled, not failed";
    }
    EXPECT_EQ(sent("GET", "/p/a.txt"), 1);
    // The held body's temporary file must be gone from a's cache folder.
    EXPECT_EQ(cached(own, a), QStringList()) << "nothing of a stopped fetch stays";

    ASSERT_TRUE(finished(second));
    ASSERT_FALSE(failure(second)) << AccountStore::describe(failure(second)).toStdString();
    EXPECT_EQ(contents(second.result()), "the second");

    // Asked for again, the stopped copy is fetched afresh.
    QFuture<QString> again = PreviewFetcher::of(*model).fetch(a);
    ASSERT_TRUE(finished(again));
    ASSERT_FALSE(failure(again)) << AccountStore::describe(failure(again)).toStdString();
    EXPECT_EQ(contents(again.result()), "the first file");
}

TEST_F(BrowserFilesTest, AStoppedPreviewEndsPromptlyWhenTheServiceIsSilent) {
    enum class Stop { newerPreview, cancelledFuture, modelDestroyed };
    const std::pair<const char*, Stop> cases[] = {
        {"a newer preview", Stop::newerPreview},
        {"QFuture::cancel", Stop::cancelledFuture},
        {"the model destroyed", Stop::modelDestroyed},
    };
    put("p/slow.txt", "slow");
    put("p/other.txt", "other");
    const QString own = QString::fromStdString(bucket);
    for (const auto& [what, how] : cases) {
        SCOPED_TRACE(what);
        // Each case starts from empty preferences.
        Preferences::store()->clear();
        auto model = makeModel();
        ASSERT_TRUE(openAndWait(*model, "p/"));
        const Entry slow = *row(*model, "p/slow.txt"), other = *row(*model, "p/other.txt");
        // Any copy from an earlier case is removed, so this fetch must reach the peer.
        QDir(PreviewCache::root() + "/" + PreviewCache::folderName(own, slow)).removeRecursively();

        // The peer reads the request and never answers (without a stop: a minute's time-out).
        arm(R"({"method":"GET","path":"/)" + bucket + R"(/p/slow.txt","action":"stall"})");
        const auto peerGets = [&] {
            int count = 0;
            for (const PeerRequest& r : peerLog())
                count += r.method == "GET" && r.path.endsWith("/p/slow.txt");
            return count;
        };
        // The count taken first lets the wait detect only this case's request.
        const int before = peerGets();
        QFuture<QString> fetch = PreviewFetcher::of(*model).fetch(slow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peerGets() > before; }, kWaitMs));

        QFuture<QString> newer;
        switch (how) {
            case Stop::newerPreview:
                newer = PreviewFetcher::of(*model).fetch(other);
                break;
            case Stop::cancelledFuture:
                fetch.cancel();
                break;
            case Stop::modelDestroyed:
                model.reset();
                break;
        }
        ASSERT_TRUE(finished(fetch));
        EXPECT_TRUE(fetch.isCanceled());
        EXPECT_FALSE(failure(fetch)) << "cancelled, not failed";
        // The blocking request's thread must return well before the peer's one-minute time-out.
        EXPECT_TRUE(ioThreadPool().waitForDone(20'000)) << "the request has stopped";
        EXPECT_EQ(cached(own, slow), QStringList());
        if (how == Stop::newerPreview) {
            ASSERT_TRUE(finished(newer));
            EXPECT_EQ(contents(newer.result()), "other");
        }
        // This clears the stall before the next case.
        peerControl("DELETE", "/faults");
    }
}

}  // namespace
}  // namespace vandrel

// Downloads through the transfer center against the local S3 peer: folders made on the way,
// names that would leave the download folder, revealing, and progress reports.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <thread>

#include "fake_notification_service.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;

// "(missing)" marks a file that could not be opened, so a failed comparison shows a missing file
// rather than empty contents.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The peer's bucket holds "docs/a.txt" and "docs/deep/b.txt". Each body is "body of <key>", which
// is 18 and 23 bytes.
class DownloadTest : public TransferCenterFixture {
protected:
    void SetUp() override {
        TransferCenterFixture::SetUp();
        ASSERT_TRUE(notifications.isRegistered());
        // Objects are put after the base SetUp, which creates the bucket.
        putObjects(peerClient(), bucket.toStdString(), {"docs/a.txt", "docs/deep/b.txt"});
    }
    FakeNotificationService notifications;
};

TEST_F(DownloadTest, FilesLandBelowTheFolderInFoldersMadeOnTheWay) {
    const QString into = scratch("downloads/new");  // does not exist yet
    // download returns the transfers synchronously, while upload hands them over through a
    // continuation.
    QList<Transfer*> queued =
        center->download({DownloadItem{"docs/a.txt", 0, "docs/a.txt"},
                          DownloadItem{"docs/deep/b.txt", 15, "docs/deep/b.txt"}},
                         account.id, bucket, into);
    // One transfer is created per item, and all of them share one batch.
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0]->batch(), queued[1]->batch());
    EXPECT_EQ(queued[0]->kind(), Transfer::Kind::download);
    EXPECT_EQ(queued[1]->name(), "docs/deep/b.txt");
    EXPECT_EQ(queued[1]->key(), "docs/deep/b.txt");
    // The local path is the target folder joined with the item's name: into + "/docs/deep/b.txt".
    EXPECT_EQ(queued[1]->localPath(), into + "/docs/deep/b.txt");
    ASSERT_TRUE(waitEnded(queued));

    // Both finish even though "new" and "new/docs/deep" did not exist.
    EXPECT_EQ(kinds(queued), (QList<Kind>{Kind::finished, Kind::finished}));
    EXPECT_EQ(contents(into + "/docs/a.txt"), "body of docs/a.txt");
    EXPECT_EQ(contents(into + "/docs/deep/b.txt"), "body of docs/deep/b.txt");
    // A size unknown when queued is learnt from the download itself.
    EXPECT_EQ(queued[0]->total(), 18);
    // The item queued with size 0 ends with total and completed both 18, the length of "body of
    // docs/a.txt".
    EXPECT_EQ(queued[0]->completed(), 18);
    ASSERT_TRUE(notifications.waitForCount(1));
    EXPECT_EQ(notifications.received()[0].summary, "Downloaded 2 files");
    // The body is empty: nothing failed, and downloads add no clipboard note.
    EXPECT_EQ(notifications.received()[0].body, "");
}

TEST_F(DownloadTest, ANameThatWouldLeaveTheFolderIsRefused) {
    const QString into = scratch("inside/target");
    // These cover a parent step, an absolute path, an empty segment, a "." segment, a trailing
    // ".." and an empty name. Each uses the real key "docs/a.txt", so only the local name is at
    // fault.
    const char* unsafe[] = {"../escape.txt", "/tmp/absolute.txt", "docs//a.txt",
                            "./a.txt",       "docs/..",           ""};
    // The first item is the safe control; the refused ones follow from index 1, matching unsafe[i
    // - 1].
    QList<DownloadItem> items{DownloadItem{"docs/a.txt", 18, "a.txt"}};
    for (const char* path : unsafe)
        items.append(DownloadItem{"docs/a.txt", 18, path});
    QList<Transfer*> queued = center->download(items, account.id, bucket, into);
    // Refused items still get a transfer each, so the count is 1 + 6 = 7.
    ASSERT_EQ(queued.size(), qsizetype(1 + std::size(unsafe)));
    for (qsizetype i = 1; i < queued.size(); ++i) {
        SCOPED_TRACE(unsafe[i - 1]);
        // The refusal happens at queue time, since this is checked before any wait.
        EXPECT_EQ(queued[i]->state().kind(), Kind::failed);
        EXPECT_TRUE(queued[i]->state().message().contains("outside the download folder"))
            << queued[i]->state().message().toStdString();
        // A refused transfer gets no local path.
        EXPECT_TRUE(queued[i]->localPath().isEmpty());
        // Retrying cannot make such a name safe.
        center->retry(queued[i]);
        EXPECT_EQ(queued[i]->state().kind(), Kind::failed);
    }
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state(), TransferState(Kind::finished));
    EXPECT_EQ(contents(into + "/a.txt"), "body of docs/a.txt");
    // Nothing was written anywhere else.
    EXPECT_EQ(QDir(scratch("inside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"target"});
    // Hidden is included so that any stray partial or temporary file would show up.
    EXPECT_EQ(QDir(into).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a.txt"});
    ASSERT_TRUE(notifications.waitForCount(1));
    // The summary counts only a.txt; the text reads "1 files" exactly.
    EXPECT_EQ(notifications.received()[0].summary, "Downloaded 1 files");
    // The body counts the 6 refused transfers.
    EXPECT_EQ(notifications.received()[0].body,
              QStringLiteral("%1 failed.").arg(std::size(unsafe)));

    // A batch refused as a whole still ends, and says so.
    center->download({DownloadItem{"docs/a.txt", 18, "../x"}}, account.id, bucket, into);
    // A notification arrives even though no transfer of this batch ever ran.
    ASSERT_TRUE(notifications.waitForCount(2));
    EXPECT_EQ(notifications.received()[1].summary, "Downloaded 0 files");
    EXPECT_EQ(notifications.received()[1].body, "1 failed.");
}

TEST_F(DownloadTest, RevealingSelectsExactlyTheFinishedFiles) {
    const QString into = scratch("reveal");
    // The sizes 18 and 23 match the stored bodies. The key "docs/missing.txt" is not on the peer,
    // so that item fails.
    QList<DownloadItem> items{DownloadItem{"docs/a.txt", 18, "a.txt"},
                              DownloadItem{"docs/missing.txt", 5, "missing.txt"},
                              DownloadItem{"docs/deep/b.txt", 23, "deep/b.txt"}};

    // Off by default.
    ASSERT_TRUE(waitEnded(center->download(items, account.id, bucket, into)));
    // The fixture's reveal handler recorded nothing because revealDownloads is off by default.
    EXPECT_TRUE(revealed.isEmpty());

    Preferences::setValue(PreferenceKey::revealDownloads, true);
    QList<Transfer*> queued = center->download(items, account.id, bucket, into);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(kinds(queued), (QList<Kind>{Kind::finished, Kind::failed, Kind::finished}));
    // Exactly one reveal call is made, listing only the finished files in item order.
    EXPECT_EQ(revealed, (QList<QStringList>{{into + "/a.txt", into + "/deep/b.txt"}}));

    // With every download failed there is nothing to show.
    revealed.clear();
    queued = center->download({items[1]}, account.id, bucket, into);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state().kind(), Kind::failed);
    // When no download in the batch finished, the handler is not called at all.
    EXPECT_TRUE(revealed.isEmpty());
    // The failed download leaves no file at its destination.
    EXPECT_FALSE(QFileInfo::exists(into + "/missing.txt"));
}

TEST_F(DownloadTest, AFolderInTheWayFailsTheDownloadWithItsReason) {
    // A regular file at "blocked/docs" means the folder "docs" cannot be made.
    writeFile("blocked/docs", "a file where a folder should be");
    QList<Transfer*> queued = center->download({DownloadItem{"docs/a.txt", 18, "docs/a.txt"}},
                                               account.id, bucket, scratch("blocked"));
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state().kind(), Kind::failed);
    // The message names the path that blocked the folder.
    EXPECT_TRUE(queued[0]->state().message().contains(scratch("blocked/docs")))
        << queued[0]->state().message().toStdString();
}

TEST_F(DownloadTest, ALinkInsideTheFolderIsNotFollowed) {
    // dest/docs -> ../outside: "docs/a.txt" would otherwise replace outside/a.txt.
    writeFile("linked/outside/a.txt", "precious");
    QDir().mkpath(scratch("linked/dest"));
    // The relative target "../outside" resolves from linked/dest to linked/outside.
    ASSERT_TRUE(QFile::link("../outside", scratch("linked/dest/docs")));
    QList<Transfer*> queued = center->download({DownloadItem{"docs/a.txt", 18, "docs/a.txt"},
                                                DownloadItem{"docs/deep/b.txt", 23, "b.txt"}},
                                               account.id, bucket, scratch("linked/dest"));
    ASSERT_TRUE(waitEnded(queued));
    // Only the item whose path passes through the link fails. b.txt, written directly into dest,
    // finishes.
    EXPECT_EQ(kinds(queued), (QList<Kind>{Kind::failed, Kind::finished}));
    EXPECT_TRUE(queued[0]->state().message().contains("is a symbolic link"))
        << queued[0]->state().message().toStdString();
    EXPECT_EQ(contents(scratch("linked/outside/a.txt")), "precious");
    // No new file appeared in outside, including a hidden one.
    EXPECT_EQ(QDir(scratch("linked/outside"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a.txt"});
    EXPECT_EQ(contents(scratch("linked/dest/b.txt")), "body of docs/deep/b.txt");
}

// Reports come from any thread and are applied on the GUI thread, in the order they came,
// and only while the transfer runs.
TEST(TransferProgressTest, ReportsHopToTheGuiThreadAndStopWhenTheTransferEnds) {
    // The last argument is the size, which total() reports as 1234 below.
    Transfer transfer(QUuid::createUuid(), Transfer::Kind::download, "f", "b", "k",
                      QUuid::createUuid(), "/tmp/f", 1234);
    // The transfer must be running, because reports made while it has ended are dropped (checked
    // at 375).
    transfer.setState(TransferState::Kind::running);
    kestovar::ProgressCallback report = TransferCenter::progressReporter(&transfer);

    // This records the thread on which completedChanged fires, to show where reports are applied.
    QThread* appliedOn = nullptr;
    QObject::connect(&transfer, &Transfer::completedChanged,
                     [&] { appliedOn = QThread::currentThread(); });
    // Each report runs on its own std::thread and is joined, so it is made off the GUI thread and
    // has returned before drain posts its marker.
    auto fromWorker = [&](std::int64_t done, std::int64_t total) {
        std::thread([&] { report(done, total); }).join();
    };
    // Everything queued before this marker has been applied once it has run.
    auto drain = [] {
        // Queued calls to the application object run in posting order. Once this marker has run,
        // every report posted earlier has been applied. The wait gives up after 10 seconds.
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return reached; }, 10'000);
    };

    // A total of 0 leaves the known total of 1234 in place while completed moves to 500.
    fromWorker(500, 0);  // a download that does not know its length yet
    ASSERT_TRUE(drain());
    EXPECT_EQ(transfer.completed(), 500);
    EXPECT_EQ(transfer.total(), 1234);
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());

    // A non-zero total replaces the earlier one.
    fromWorker(700, 2048);  // now it does
    ASSERT_TRUE(drain());
    EXPECT_EQ(transfer.completed(), 700);
    EXPECT_EQ(transfer.total(), 2048);

    transfer.setState(TransferState::Kind::cancelled);
    fromWorker(900, 4096);
    ASSERT_TRUE(drain());
    // After cancelling, the report of 900/4096 leaves both values at 700/2048.
    EXPECT_EQ(transfer.completed(), 700);
    EXPECT_EQ(transfer.total(), 2048);

    // Reports of a transfer that is gone are dropped too.
    auto gone = std::make_unique<Transfer>(QUuid::createUuid(), Transfer::Kind::upload, "g", "b",
                                           "k", QUuid::createUuid(), "/tmp/g", 10);
    gone->setState(TransferState::Kind::running);
    kestovar::ProgressCallback late = TransferCenter::progressReporter(gone.get());
    // The report is posted while the transfer exists and runs after reset destroys it. The test
    // only requires the drain to complete.
    late(5, 10);
    gone.reset();
    EXPECT_TRUE(drain());
}

}  // namespace
}  // namespace vandrel::testing

// Transfers an earlier run left unfinished, against the local peer: a fresh center shows them as
// interrupted rows, Resume continues them (only what is missing is sent), a new transfer of the
// same file takes one over, and what is older than a week is cleaned up at start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"
#include "transfers/transfer_detail.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;
constexpr qsizetype kMiB = 1024 * 1024;

// Multipart uploads and ranged downloads go in parts of 8 MiB (the smallest the settings allow).
class InterruptedTransfersTest : public TransferCenterFixture {
protected:
    // `size` bytes that differ from part to part.
    static QByteArray noise(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(static_cast<quint32>(size));
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(generator.bounded(256));
        return bytes;
    }

    // Shows what the file holds, as at the start of the application; returns the new rows.
    QList<Transfer*> restore() {
        const qsizetype before = center->transfers().size();
        QFuture<void> shown = center->restoreInterrupted();
        EXPECT_TRUE(waitUntil([&] { return shown.isFinished(); }));
        return center->transfers().mid(before);
    }

    // The object's bytes as the peer holds them.
    QByteArray stored(const QString& key) {
        const QString back = scratch(
            QStringLiteral("back-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        peerClient().download(bucket.toStdString(), key.toStdString(), back.toStdString());
        QFile file(back);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_F(InterruptedTransfersTest, AnOpenUploadShowsInterruptedAndResumeSendsOnlyTheMissingParts) {
    const QByteArray bytes = noise(20 * kMiB + 1000);  // parts of 8, 8 and 4 MiB
    const QString file = writeFile(QStringLiteral("big.bin"), bytes);
    const QString key = QStringLiteral("resume/big.bin");
    const kestovar::UnfinishedUpload left = leaveUpload(file, key, 2);

    const QList<Transfer*> rows = restore();
    ASSERT_EQ(rows.size(), 1);
    Transfer* row = rows[0];
    EXPECT_EQ(row->state(), TransferState(Kind::interrupted));
    EXPECT_EQ(row->kind(), Transfer::Kind::upload);
    EXPECT_EQ(row->name(), QStringLiteral("big.bin"));
    EXPECT_EQ(row->key(), key);
    // The two parts the peer holds, of the whole file.
    EXPECT_EQ(TransferDetail::text(*row), QStringLiteral("Interrupted \u00B7 16.8 MB of 21 MB"));
    EXPECT_EQ(center->interruptedCount(), 1);
    EXPECT_EQ(center->activeCount(), 0);
    // Not ended: "Clear Finished" leaves it.
    center->clearFinished();
    ASSERT_EQ(center->transfers().size(), 1);

    ASSERT_EQ(peerRequests("PUT", key, "partNumber="), 2);
    center->resume(row);
    EXPECT_EQ(center->interruptedCount(), 0);
    ASSERT_TRUE(waitEnded(QList<Transfer*>{row}));
    EXPECT_EQ(row->state(), TransferState(Kind::finished)) << row->state().message().toStdString();
    EXPECT_EQ(peerRequests("POST", key, "uploads"), 1) << "no upload but the first was opened";
    EXPECT_EQ(peerRequests("PUT", key, "partNumber="), 3) << "only the third part was sent";
    EXPECT_EQ(peerRequests("POST", key, "uploadId=" + QString::fromStdString(left.uploadID)), 1);
    EXPECT_EQ(stored(key), bytes);
    EXPECT_TRUE(center->unfinished()->load().uploads.empty());
}

TEST_F(InterruptedTransfersTest, QuittingLeavesARunningUploadOpenForTheNextStart) {
    const QByteArray bytes = noise(20 * kMiB + 1000);
    const QString file = writeFile(QStringLiteral("quit/late.bin"), bytes);
    const QString key = QStringLiteral("quit/late.bin");
    Preferences::setValue(PreferenceKey::partConcurrency, 1);
    // The second part is held while the application quits.
    peerControl("POST", "/faults",
                R"({"method":"PUT","query":"partNumber=2","action":"delay","ms":20000,"count":1})");
    const QList<Transfer*> queued = queueUpload({file}, QStringLiteral("quit/"));
    ASSERT_EQ(queued.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return peerRequests("PUT", key, "partNumber=1") == 1; }));
    const std::shared_ptr<kestovar::UnfinishedTransfers> list = center->unfinished();
    center.reset();
    peerControl("DELETE", "/faults");

    const kestovar::UnfinishedList left = list->load();
    ASSERT_EQ(left.uploads.size(), 1) << "the upload was not kept";
    EXPECT_EQ(peerRequests("DELETE", key, "uploadId="), 0) << "the upload was aborted";
    EXPECT_NO_THROW(
        peerClient().listParts(bucket.toStdString(), key.toStdString(), left.uploads[0].uploadID));

    // The next start shows it; Resume sends what is missing.
    center = std::make_unique<TransferCenter>(*store);
    center->setRevealHandler([](const QStringList&) {});
    const QList<Transfer*> rows = restore();
    ASSERT_EQ(rows.size(), 1);
    center->resume(rows[0]);
    ASSERT_TRUE(waitEnded(QList<Transfer*>{rows[0]}));
    EXPECT_EQ(rows[0]->state(), TransferState(Kind::finished))
        << rows[0]->state().message().toStdString();
    EXPECT_EQ(stored(key), bytes);
    EXPECT_TRUE(center->unfinished()->load().uploads.empty());
}

TEST_F(InterruptedTransfersTest, UploadingTheSameFileAgainTakesTheInterruptedRowOver) {
    const QByteArray bytes = noise(20 * kMiB);
    const QString file = writeFile(QStringLiteral("again/same.bin"), bytes);
    leaveUpload(file, QStringLiteral("again/same.bin"), 1);
    const QList<Transfer*> rows = restore();
    ASSERT_EQ(rows.size(), 1);
    const QPointer<Transfer> interrupted = rows[0];

    const QList<Transfer*> queued = queueUpload({file}, QStringLiteral("again/"));
    ASSERT_EQ(queued.size(), 1);
    // Once it runs, the new transfer stands for the recorded upload: one row, not two.
    ASSERT_TRUE(waitUntil([&] { return !center->transfers().contains(interrupted.data()); }));
    EXPECT_EQ(center->interruptedCount(), 0);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state(), TransferState(Kind::finished));
    EXPECT_EQ(peerRequests("PUT", "again/same.bin", "partNumber="), 3) << "1 kept, 2 sent";
    EXPECT_EQ(stored("again/same.bin"), bytes);
}

TEST_F(InterruptedTransfersTest, StartCleansWhatIsAWeekOldOrGoneAndLeavesOtherOwnersAlone) {
    const QString file = writeFile(QStringLiteral("old.bin"), noise(11 * kMiB));
    const std::int64_t eightDaysAgo = secondsNow() - 8 * 24 * 3600;
    const kestovar::UnfinishedUpload stale =
        leaveUpload(file, QStringLiteral("stale/old.bin"), 1, eightDaysAgo);
    // Gone from the service meanwhile (completed or aborted elsewhere).
    const kestovar::UnfinishedUpload gone = leaveUpload(file, QStringLiteral("stale/gone.bin"), 1);
    peerClient().abortMultipartUpload(bucket.toStdString(), gone.key, gone.uploadID);
    // Of an account this application does not know, and of vandrel-cli (which names the
    // account by its host): not ours to show or clean.
    kestovar::UnfinishedUpload foreign = stale;
    foreign.uploadID = "foreign-upload";
    foreign.account = Account::transferOwner(QUuid::createUuid());
    center->unfinished()->put(foreign);
    kestovar::UnfinishedUpload cli = stale;
    cli.uploadID = "cli-upload";
    cli.account = "testacct.r2.cloudflarestorage.com";
    center->unfinished()->put(cli);
    // A download a week old: its temporary file goes too.
    const QString temporary = writeFile(QStringLiteral("dl/.vandrel-old001.part"), "half");
    kestovar::UnfinishedDownload download;
    download.account = Account::transferOwner(account.id);
    download.bucket = bucket.toStdString();
    download.key = "stale/old.bin";
    download.destination = scratch(QStringLiteral("dl/old.bin")).toStdString();
    download.temporary = temporary.toStdString();
    download.etag = "\"abc\"";
    download.total = 11 * kMiB;
    download.done = {{0, 4}};
    download.started = eightDaysAgo;
    center->unfinished()->put(download);
    // A recent one whose temporary file is gone: nothing left to continue.
    kestovar::UnfinishedDownload emptied = download;
    emptied.temporary = scratch(QStringLiteral("dl/.vandrel-gone01.part")).toStdString();
    emptied.destination = scratch(QStringLiteral("dl/gone.bin")).toStdString();
    emptied.started = secondsNow();
    center->unfinished()->put(emptied);

    EXPECT_TRUE(restore().isEmpty());
    EXPECT_FALSE(
        peerHoldsUpload(QString::fromStdString(stale.key), QString::fromStdString(stale.uploadID)))
        << "the week-old upload was aborted on the service";
    EXPECT_FALSE(QFile::exists(temporary));
    const kestovar::UnfinishedList left = center->unfinished()->load();
    EXPECT_TRUE(left.downloads.empty());
    ASSERT_EQ(left.uploads.size(), 2);
    for (const kestovar::UnfinishedUpload& upload : left.uploads)
        EXPECT_TRUE(upload == foreign || upload == cli) << upload.uploadID;
}

// Needs the library to record and continue downloads: a download that failed half-way (the
// service failing one range) is shown after a restart and continued from its temporary file.
TEST_F(InterruptedTransfersTest, AnInterruptedDownloadResumesFromItsTemporaryFile) {
    const QByteArray bytes = noise(40 * kMiB);
    const QString source = writeFile(QStringLiteral("src.bin"), bytes);
    peerClient().upload(source.toStdString(), bucket.toStdString(), "dl/big.bin", {});
    // The first 32 MiB arrive (one request of two parts, two of one); the last range fails
    // each of its three attempts.
    Preferences::setValue(PreferenceKey::partConcurrency, 1);
    const QJsonObject fault{{"method", "GET"},
                            {"path", QStringLiteral("/%1/dl/big.bin").arg(bucket)},
                            {"range", QStringLiteral("bytes=%1-").arg(32 * kMiB)},
                            {"action", "status"},
                            {"count", 3}};
    peerControl("POST", "/faults",
                QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString());
    const QList<Transfer*> first = center->download(
        {DownloadItem{"dl/big.bin", bytes.size(), "big.bin"}}, account.id, bucket, scratch("in"));
    ASSERT_TRUE(waitEnded(first));
    ASSERT_EQ(first[0]->state().kind(), Kind::failed);

    // A new start of the application.
    center->clearFinished();
    center = std::make_unique<TransferCenter>(*store);
    center->setRevealHandler([](const QStringList&) {});
    const QList<Transfer*> rows = restore();
    ASSERT_EQ(rows.size(), 1) << "the download was not recorded as unfinished";
    EXPECT_EQ(TransferDetail::text(*rows[0]),
              QStringLiteral("Interrupted \u00B7 33.6 MB of 41.9 MB"));
    const int rangesBefore = peerRequests("GET", "dl/big.bin", "");
    center->resume(rows[0]);
    ASSERT_TRUE(waitEnded(QList<Transfer*>{rows[0]}));
    EXPECT_EQ(rows[0]->state(), TransferState(Kind::finished))
        << rows[0]->state().message().toStdString();
    EXPECT_EQ(peerRequests("GET", "dl/big.bin", "") - rangesBefore, 1) << "only the last range";
    QFile landed(scratch("in/big.bin"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), bytes);
    EXPECT_TRUE(center->unfinished()->load().downloads.empty());
}

// A laptop that slept through an upload's retries: the upload stays open, and Retry sends only
// the parts the service lacks.
TEST_F(InterruptedTransfersTest, RetryContinuesAnUploadThatFailedOnTheNetwork) {
    const QByteArray bytes = noise(20 * kMiB + 1000);
    const QString file = writeFile(QStringLiteral("net/flaky.bin"), bytes);
    const QString key = QStringLiteral("net/flaky.bin");
    Preferences::setValue(PreferenceKey::partConcurrency, 1);
    peerControl("POST", "/faults",
                R"({"method":"PUT","query":"partNumber=2","action":"reset","count":3})");
    const QList<Transfer*> queued = queueUpload({file}, QStringLiteral("net/"));
    ASSERT_EQ(queued.size(), 1);
    ASSERT_TRUE(waitEnded(queued));
    ASSERT_EQ(queued[0]->state().kind(), Kind::failed);
    EXPECT_EQ(peerRequests("DELETE", key, "uploadId="), 0) << "the upload was aborted";
    ASSERT_EQ(center->unfinished()->load().uploads.size(), 1);

    center->retry(queued[0]);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state(), TransferState(Kind::finished))
        << queued[0]->state().message().toStdString();
    EXPECT_EQ(peerRequests("POST", key, "uploads"), 1) << "no second upload was opened";
    EXPECT_EQ(peerRequests("PUT", key, "partNumber=1"), 1) << "the first part was sent again";
    EXPECT_EQ(stored(key), bytes);
    EXPECT_TRUE(center->unfinished()->load().uploads.empty());
}

// Cancel means the user wants none of it: it leaves no temporary file and no row at the next
// start. Quitting keeps both.
TEST_F(InterruptedTransfersTest, CancellingARangedDownloadDiscardsItsTemporaryFileQuittingKeepsIt) {
    const QByteArray bytes = noise(40 * kMiB);
    const QString source = writeFile(QStringLiteral("src.bin"), bytes);
    peerClient().upload(source.toStdString(), bucket.toStdString(), "dl/cancel.bin", {});
    Preferences::setValue(PreferenceKey::partConcurrency, 1);
    // The second range is held until the Cancel.
    const QJsonObject fault{{"method", "GET"},
                            {"path", QStringLiteral("/%1/dl/cancel.bin").arg(bucket)},
                            {"range", QStringLiteral("bytes=%1-").arg(16 * kMiB)},
                            {"action", "delay"},
                            {"ms", 20000},
                            {"count", 1}};
    peerControl("POST", "/faults",
                QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString());
    const QList<Transfer*> started =
        center->download({DownloadItem{"dl/cancel.bin", bytes.size(), "cancel.bin"}}, account.id,
                         bucket, scratch("in"));
    ASSERT_TRUE(waitUntil([&] {
        const kestovar::UnfinishedList left = center->unfinished()->load();
        return !left.downloads.empty() && !left.downloads[0].done.empty();
    }));
    center->cancel(started[0]);
    ASSERT_TRUE(waitEnded(started));
    peerControl("DELETE", "/faults");
    EXPECT_EQ(started[0]->state().kind(), Kind::cancelled);
    EXPECT_TRUE(center->unfinished()->load().downloads.empty());
    EXPECT_TRUE(
        QDir(scratch("in"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty());
    EXPECT_TRUE(restore().isEmpty());

    // Quitting half-way instead keeps both for the next start.
    peerControl("POST", "/faults",
                QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString());
    center->download({DownloadItem{"dl/cancel.bin", bytes.size(), "cancel.bin"}}, account.id,
                     bucket, scratch("in"));
    ASSERT_TRUE(waitUntil([&] {
        const kestovar::UnfinishedList left = center->unfinished()->load();
        return !left.downloads.empty() && !left.downloads[0].done.empty();
    }));
    const std::shared_ptr<kestovar::UnfinishedTransfers> list = center->unfinished();
    center.reset();
    peerControl("DELETE", "/faults");
    const kestovar::UnfinishedList kept = list->load();
    ASSERT_EQ(kept.downloads.size(), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept.downloads[0].temporary)));
    center = std::make_unique<TransferCenter>(*store);
    center->setRevealHandler([](const QStringList&) {});
    EXPECT_EQ(restore().size(), 1);
}

}  // namespace
}  // namespace vandrel::testing

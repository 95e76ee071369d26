// The transfer queue against the local S3 peer: how many run, in which order, and how
// transfers end when cancelled or when their account is gone.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;

// Adds only a helper that writes small files with distinct bodies; each test otherwise runs on the
// fixture's account, bucket, scratch folder and center.
class TransferQueueTest : public TransferCenterFixture {
protected:
    // `count` small files in the folder `stem`.
    QStringList files(const QString& stem, int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // The stem names both the folder and the file, so stem "round1" and i 0 give
            // "round1/round1-0.txt" holding "body 0" (6 bytes).
            paths.append(writeFile(QStringLiteral("%1/%1-%2.txt").arg(stem).arg(i),
                                   QByteArray("body ") + QByteArray::number(i)));
        }
        return paths;
    }
};

// Each round sets maxTransfers, queues eight stalled uploads, and checks how many run at once and
// which one takes a freed slot.
TEST_F(TransferQueueTest, MaxTransfersIsClampedAndTheOldestStartFirst) {
    struct Case {
        QVariant stored;
        int running;
    };
    // Stored value against how many run: 0 is raised to 1, 10 is lowered to 6, 3 stands, and no
    // stored value gives the registered default of 3.
    const Case cases[] = {{0, 1}, {10, 6}, {3, 3}, {QVariant(), 3}};
    int round = 0;
    for (const Case& c : cases) {
        // An invalid QVariant prints as an empty string, so the default round shows an empty trace
        // label.
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid()) {
            Preferences::setValue(PreferenceKey::maxTransfers, c.stored);
        } else {
            Preferences::remove(PreferenceKey::maxTransfers);  // the registered default
        }
        // A new prefix each round keeps its fault and its keys apart from earlier rounds, whose
        // stalled PUTs may still be on the peer.
        const QString prefix = QStringLiteral("round%1/").arg(++round);
        // Every upload of this round hangs until it is stopped.
        arm("PUT", prefix, "stall", 8);
        // chopped(1) drops the trailing slash, so "round2/" gives the stem "round2".
        QList<Transfer*> queued = queueUpload(files(prefix.chopped(1), 8), prefix);
        ASSERT_EQ(queued.size(), 8);

        QList<Kind> expected;
        // For running 3 this gives three running followed by five queued; insertion order is queue
        // order.
        for (int i = 0; i < 8; ++i)
            expected.append(i < c.running ? Kind::running : Kind::queued);
        EXPECT_EQ(kinds(queued), expected);
        // activeCount counts queued and running transfers alike, so all eight count here.
        EXPECT_EQ(center->activeCount(), 8);

        // A slot that frees up goes to the oldest queued transfer.
        center->cancel(queued[0]);
        ASSERT_TRUE(waitUntil([&] { return queued[0]->state().kind() == Kind::cancelled; }));
        expected[0] = Kind::cancelled;
        // The freed slot goes to index c.running, the first queued transfer; the guard only keeps
        // the index inside the list.
        if (c.running < 8) expected[c.running] = Kind::running;
        EXPECT_EQ(kinds(queued), expected);

        // Queued transfers are cancelled first, so that cancelling the running ones below frees
        // slots with nothing left to start.
        for (Transfer* transfer : queued) {
            if (transfer->state().kind() == Kind::queued) center->cancel(transfer);
        }
        // This also cancels transfers that have already ended; cancel leaves those as they are.
        for (Transfer* transfer : queued)
            center->cancel(transfer);
        ASSERT_TRUE(waitEnded(queued));
        EXPECT_EQ(center->activeCount(), 0);
        // Removing the ended rows gives the next round an empty list.
        center->clearFinished();
    }
}

// With one slot, transfers of a removed account must fail without blocking the transfer queued
// behind them.
TEST_F(TransferQueueTest, ARemovedAccountFailsItsTransfersAndTheNextOneStarts) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    Account other = addAccount();
    arm("PUT", "held/", "stall", 1);
    QList<Transfer*> held = queueUpload({writeFile("held/h.txt", "h")}, "held/");
    QList<Transfer*> orphaned = queueUpload(
        {writeFile("gone/a.txt", "a"), writeFile("gone/b.txt", "b")}, "gone/", other.id);
    QList<Transfer*> next = queueUpload({writeFile("next/n.txt", "n")}, "next/");
    // held runs in the only slot while the two orphaned uploads and next wait in call order.
    ASSERT_EQ(kinds(held + orphaned + next),
              (QList<Kind>{Kind::running, Kind::queued, Kind::queued, Kind::queued}));

    // The account goes away while its transfers are still queued, before the slot frees.
    store->remove(other.id);
    center->cancel(held[0]);
    ASSERT_TRUE(waitEnded(held + orphaned + next));
    for (Transfer* transfer : orphaned)
        EXPECT_EQ(transfer->state(), TransferState::failed("Account not found"));
    EXPECT_EQ(next[0]->state(), TransferState(Kind::finished));
    // Size 1 is the one-byte body "n", so next really reached the bucket.
    EXPECT_EQ(peerClient().headObject(bucket.toStdString(), "next/n.txt").size, 1);
}

// Checks the signals and state a cancelled running upload leaves behind, and that the queued
// upload behind it then runs.
TEST_F(TransferQueueTest, CancellingARunningUploadEndsItAsCancelledAndStartsTheNext) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    arm("PUT", "up/first", "stall", 1);
    QSignalSpy generations(center.get(), &TransferCenter::uploadGenerationChanged);
    QList<Transfer*> queued = queueUpload(
        {writeFile("up/first.txt", "first"), writeFile("up/second.txt", "second")}, "up/");
    ASSERT_EQ(kinds(queued), (QList<Kind>{Kind::running, Kind::queued}));
    // No upload has ended yet, so there is no last target.
    EXPECT_FALSE(center->lastUpload());

    center->cancel(queued[0]);
    ASSERT_TRUE(waitUntil([&] { return !queued[0]->state().isActive(); }));
    EXPECT_EQ(queued[0]->state(), TransferState(Kind::cancelled));
    // The generation counts ended uploads, the cancelled one included: 1 now, 2 after the second
    // upload finishes.
    EXPECT_EQ(center->uploadGeneration(), 1);
    ASSERT_EQ(generations.count(), 1);
    EXPECT_EQ(generations[0][0].toInt(), 1);
    EXPECT_EQ(center->lastUpload(), (TransferCenter::UploadTarget{account.id, bucket}));
    // The freed slot is handed on at once, so the second upload has already left the queue.
    EXPECT_NE(queued[1]->state(), TransferState(Kind::queued));

    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[1]->state(), TransferState(Kind::finished));
    // 6 is the byte length of "second".
    EXPECT_EQ(queued[1]->completed(), 6);
    EXPECT_EQ(queued[1]->fraction(), 1.0);
    EXPECT_EQ(center->uploadGeneration(), 2);
    // Nothing of the cancelled upload reached the bucket.
    EXPECT_ANY_THROW(peerClient().headObject(bucket.toStdString(), "up/first.txt"));
}

// Shows that cancel only acts on active transfers and that clearFinished removes ended rows in one
// change.
TEST_F(TransferQueueTest, CancelAndClearFinishedTouchOnlyWhatTheyShould) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    QList<Transfer*> done = queueUpload({writeFile("c/done.txt", "done")}, "c/");
    ASSERT_TRUE(waitEnded(done));
    arm("PUT", "c/held", "stall", 1);
    QList<Transfer*> rest =
        queueUpload({writeFile("c/held.txt", "held"), writeFile("c/q1.txt", "1"),
                     writeFile("c/q2.txt", "2"), writeFile("c/q3.txt", "3")},
                    "c/");
    ASSERT_EQ(kinds(rest), (QList<Kind>{Kind::running, Kind::queued, Kind::queued, Kind::queued}));
    QSignalSpy active(center.get(), &TransferCenter::activeCountChanged);

    // A queued transfer is cancelled at once; an ended one is left as it is.
    center->cancel(rest[1]);
    EXPECT_EQ(rest[1]->state(), TransferState(Kind::cancelled));
    ASSERT_EQ(active.count(), 1);
    // Cancelling rest[1] leaves held running and q2, q3 queued, so the single emission carries 3.
    EXPECT_EQ(active[0][0].toInt(), 3);
    center->cancel(done[0]);
    EXPECT_EQ(done[0]->state(), TransferState(Kind::finished));

    QSignalSpy changed(center.get(), &TransferCenter::transfersChanged);
    // done and rest[1] are both ended, so one transfersChanged emission removes both.
    center->clearFinished();
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{rest[0], rest[2], rest[3]}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(center->activeCount(), 3);
}

// A retried transfer goes back to its old index in the list, so it still starts before transfers
// queued after it.
TEST_F(TransferQueueTest, ARetriedTransferWaitsInItsOldPlace) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    arm("PUT", "order/held", "stall", 1);
    QList<Transfer*> held = queueUpload({writeFile("order/held.txt", "h")}, "order/");
    QList<Transfer*> older = queueUpload({writeFile("order/older.txt", "o")}, "order/");
    QList<Transfer*> newer = queueUpload({writeFile("order/newer.txt", "n")}, "order/");
    center->cancel(older[0]);
    center->retry(older[0]);
    EXPECT_EQ(kinds(held + older + newer),
              (QList<Kind>{Kind::running, Kind::queued, Kind::queued}));
    EXPECT_EQ(center->activeCount(), 3);

    // Oldest first by place in the list, not by when it was queued again.
    center->cancel(held[0]);
    // One slot: once older leaves the queue, newer must still be waiting.
    ASSERT_TRUE(waitUntil([&] { return older[0]->state().kind() != Kind::queued; }));
    EXPECT_EQ(newer[0]->state(), TransferState(Kind::queued));
    ASSERT_TRUE(waitEnded(held + older + newer));
    EXPECT_EQ(kinds(held + older + newer),
              (QList<Kind>{Kind::cancelled, Kind::finished, Kind::finished}));
    EXPECT_EQ(center->activeCount(), 0);
}

// A dropped folder expands recursively into one batch; hidden files are skipped, and names start
// at the folder itself.
TEST_F(TransferQueueTest, AFolderBecomesOneBatchOfItsVisibleFiles) {
    writeFile("drop/Photos/a.jpg", "jpeg");
    writeFile("drop/Photos/.DS_Store", "hidden");
    writeFile("drop/Photos/sub/b.png", "png");
    const QString single = writeFile("drop/note.txt", "note");
    QList<Transfer*> photos = queueUpload({scratch("drop/Photos")}, "inbox/");
    // With an empty prefix the key is just the file name.
    QList<Transfer*> root = queueUpload({single}, "");

    ASSERT_EQ(photos.size(), 2);
    // Order inside a batch is not asserted, so rows are sorted by key first.
    std::sort(photos.begin(), photos.end(),
              [](const Transfer* a, const Transfer* b) { return a->key() < b->key(); });
    EXPECT_EQ(photos[0]->key(), "inbox/Photos/a.jpg");
    EXPECT_EQ(photos[0]->name(), "Photos/a.jpg");
    // 4 is the byte length of "jpeg".
    EXPECT_EQ(photos[0]->total(), 4);
    EXPECT_EQ(photos[0]->localPath(), scratch("drop/Photos/a.jpg"));
    EXPECT_EQ(photos[1]->key(), "inbox/Photos/sub/b.png");
    EXPECT_EQ(photos[1]->name(), "Photos/sub/b.png");
    EXPECT_EQ(photos[0]->batch(), photos[1]->batch());
    EXPECT_EQ(photos[0]->kind(), Transfer::Kind::upload);
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root[0]->key(), "note.txt");
    EXPECT_EQ(root[0]->name(), "note.txt");
    EXPECT_NE(root[0]->batch(), photos[0]->batch());
    // Batches join the queue in call order.
    EXPECT_EQ(center->transfers().last(), root[0]);

    ASSERT_TRUE(waitEnded(photos + root));
    auto keys = peerClient().allKeys(bucket.toStdString(), "");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"inbox/Photos/a.jpg", "inbox/Photos/sub/b.png",
                                              "note.txt"}));
    // The content type is inferred from the .jpg extension.
    EXPECT_EQ(peerClient().headObject(bucket.toStdString(), "inbox/Photos/a.jpg").contentType,
              "image/jpeg");
}

// A token without rights on this bucket: the failure text joins the service's code and message to
// a sentence that depends on the direction.
TEST_F(TransferQueueTest, AFailedTransferShowsTheServiceCodeAndMessageThenWhatTheyMean) {
    // A token scoped to other buckets.
    Account scoped = Account::make();
    scoped.name = QStringLiteral("scoped");
    scoped.accountID = QStringLiteral("testacct");
    scoped.accessKeyID = QString::fromStdString(peer().scopedKeyID);
    store->save(scoped, QString::fromStdString(peer().scopedSecret));
    // The object is written with the peer's own client, so the download fails on permission and
    // not on a missing key.
    peerClient().putObject(bucket.toStdString(), "kept.txt", "kept", std::nullopt);

    const QList<Transfer*> up = queueUpload({writeFile("denied.txt", "d")}, "", scoped.id);
    const QList<Transfer*> down =
        center->download(downloadItems({"kept.txt"}), scoped.id, bucket, scratch("back"));
    ASSERT_TRUE(waitEnded(up + down));
    EXPECT_EQ(up[0]->state(),
              TransferState::failed(
                  "AccessDenied: Access Denied — this token may not upload to this bucket."));
    EXPECT_EQ(down[0]->state(),
              TransferState::failed(
                  "AccessDenied: Access Denied — this token may not download from this bucket."));
}

// Cancelling a running upload aborts its multipart upload on the service, so no parts are left
// stored there (quitting instead leaves it open for the next start: see the interrupted tests).
TEST_F(TransferQueueTest, ACancelledUploadIsAbortedOnTheService) {
    // 17 MiB is large enough to be sent in parts, which the wait on part PUTs below depends on.
    const QString big = writeFile(QStringLiteral("big.bin"), QByteArray(17 * 1024 * 1024, 'x'));
    // The stall hits a single request under "quit/", so the upload stays running until it is
    // cancelled.
    arm("PUT", "quit/", "stall", 1);  // one part never gets an answer
    const QList<Transfer*> queued = queueUpload({big}, QStringLiteral("quit/"));
    ASSERT_EQ(queued.size(), 1);
    // Counts the peer log entries for this object that match the method and contain the query
    // text; each matching bool adds 1.
    const auto requests = [&](const QString& method, const QString& query) {
        int count = 0;
        const QJsonArray log =
            QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/log"))).array();
        for (const QJsonValue& value : log) {
            const QJsonObject entry = value.toObject();
            count += entry["method"].toString() == method &&
                     entry["path"].toString() == QStringLiteral("/%1/quit/big.bin").arg(bucket) &&
                     entry["query"].toString().contains(query);
        }
        return count;
    };
    // Created and sending parts.
    ASSERT_TRUE(waitUntil([&] { return requests("PUT", "uploadId=") >= 1; }));

    center->cancel(queued[0]);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[0]->state().kind(), TransferState::Kind::cancelled);
    // Exactly one DELETE with the upload's ID: the abort.
    EXPECT_EQ(requests("DELETE", "uploadId="), 1);
    // Its unfinished record is dropped too, so the next start shows no interrupted row for it.
    EXPECT_TRUE(center->unfinished()->load().uploads.empty());
}

}  // namespace
}  // namespace vandrel::testing

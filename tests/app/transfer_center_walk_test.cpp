// What dropped folders give the transfer queue when not everything in them can be taken:
// folders that cannot be read and names that cannot be keys become refused rows, the rest
// uploads, and a walk that fails ends only its own batch.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/local_path.hpp"
#include "transfer_center_fixture.hpp"
#include "transfers/upload_plan.hpp"
#include "without_read_override.hpp"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;
using Kind = TransferState::Kind;

class TransferWalkTest : public TransferCenterFixture {
protected:
    fs::path local(const QString& relative) const { return toLocalPath(scratch(relative)); }

    QList<Transfer*> ofState(const QList<Transfer*>& transfers, Kind kind) {
        QList<Transfer*> out;
        for (Transfer* transfer : transfers) {
            if (transfer->state().kind() == kind) out.append(transfer);
        }
        return out;
    }

    std::vector<std::string> bucketKeys() {
        auto keys = peerClient().allKeys(bucket.toStdString(), "");
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

TEST_F(TransferWalkTest, AnUnreadableFolderBecomesARefusedRowAndTheRestUploads) {
    writeFile("drop/Tree/a.txt", "a");
    writeFile("drop/Tree/sub/b.txt", "bb");
    writeFile("drop/Tree/locked/c.txt", "ccc");
    writeFile("drop/Tree/z.txt", "z");
    const fs::path locked = local("drop/Tree/locked");
    fs::permissions(locked, fs::perms::none);
    struct Unlock {
        fs::path path;
        ~Unlock() { fs::permissions(path, fs::perms::owner_all); }
    } unlock{locked};
    // The real walk, on a thread that cannot read past permissions even when run as root.
    bool lockedForTheWalk = true;
    center->setUploadPlanner([&](const QStringList& paths) {
        WithoutReadOverride unprivileged;
        lockedForTheWalk = !WithoutReadOverride::canList(locked);
        return UploadPlan::of(paths);
    });
    QSignalSpy finished(center.get(), &TransferCenter::batchFinished);

    QList<Transfer*> queued = queueUpload({scratch("drop/Tree")}, "in/");
    if (!lockedForTheWalk) GTEST_SKIP() << "a folder of mode 000 can still be read here";
    ASSERT_TRUE(waitEnded(queued));

    ASSERT_EQ(queued.size(), 4);
    QStringList uploaded;
    for (Transfer* transfer : ofState(queued, Kind::finished))
        uploaded.append(transfer->key());
    uploaded.sort();
    EXPECT_EQ(uploaded, (QStringList{"in/Tree/a.txt", "in/Tree/sub/b.txt", "in/Tree/z.txt"}));
    QList<Transfer*> failed = ofState(queued, Kind::failed);
    ASSERT_EQ(failed.size(), 1);
    Transfer* row = failed[0];
    EXPECT_EQ(row->name(), "Tree/locked");
    EXPECT_TRUE(row->state().message().contains("“Tree/locked”"))
        << row->state().message().toStdString();
    EXPECT_TRUE(row->key().isEmpty());
    EXPECT_EQ(row->batch(), queued[0]->batch());
    EXPECT_TRUE(row->isRefused());
    center->retry(row);
    EXPECT_EQ(row->state().kind(), Kind::failed);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(bucketKeys(),
              (std::vector<std::string>{"in/Tree/a.txt", "in/Tree/sub/b.txt", "in/Tree/z.txt"}));
}

TEST_F(TransferWalkTest, NamesThatAreNotUtf8AreRefusedAndNeverUploaded) {
    writeFile("names/Mixed/ok.txt", "ok");
    std::ofstream(local("names/Mixed") / "a\xff.txt") << "1";
    std::ofstream(local("names/Mixed") / "a\xfe.txt") << "2";
    fs::create_directories(local("names/Mixed") / "sub\xc0");
    std::ofstream(local("names/Mixed") / "sub\xc0" / "inner.txt") << "3";
    std::ofstream(local("names") / "alone\xff.txt") << "4";
    QSignalSpy finished(center.get(), &TransferCenter::batchFinished);

    // Qt gives a dropped file of such a name with U+FFFD for its bad byte.
    const QString alone = fromLocalPath(local("names") / "alone\xff.txt");
    ASSERT_TRUE(alone.contains(QChar::ReplacementCharacter));
    QList<Transfer*> queued = queueUpload({scratch("names/Mixed"), alone}, "");
    ASSERT_TRUE(waitEnded(queued));

    ASSERT_EQ(queued.size(), 5);
    QList<Transfer*> done = ofState(queued, Kind::finished);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0]->key(), "Mixed/ok.txt");
    QStringList refused;
    for (Transfer* transfer : ofState(queued, Kind::failed)) {
        EXPECT_TRUE(transfer->isRefused());
        EXPECT_TRUE(transfer->key().isEmpty());
        // Found in a folder, the name is shown with its bad bytes written out; dropped by
        // itself, with the whole path Qt gave.
        const QString named = transfer->name().startsWith("Mixed/") ? transfer->name() : alone;
        EXPECT_TRUE(transfer->state().message().contains("“" + named + "”"))
            << transfer->state().message().toStdString();
        EXPECT_TRUE(transfer->state().message().contains("UTF-8"));
        refused.append(transfer->name());
    }
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"Mixed/a\\xFE.txt", "Mixed/a\\xFF.txt", "Mixed/sub\\xC0",
                                    QFileInfo(alone).fileName()}));
    EXPECT_EQ(finished.count(), 1);
    // Nothing went up under a replacement character, or under any other name.
    EXPECT_EQ(bucketKeys(), std::vector<std::string>{"Mixed/ok.txt"});
}

TEST_F(TransferWalkTest, AFailingWalkEndsOnlyItsOwnBatch) {
    // The first walk is slow, the second fails: batches still join in call order, and the
    // third is not held up by the second.
    center->setUploadPlanner([](const QStringList& paths) {
        if (paths.first().endsWith("slow.txt")) QThread::msleep(300);
        if (paths.first().endsWith("broken")) throw std::runtime_error("the disk went away");
        return UploadPlan::of(paths);
    });
    const QString slow = writeFile("walks/slow.txt", "slow");
    const QString after = writeFile("walks/after.txt", "after");
    QList<QList<Transfer*>> results(3);
    int delivered = 0;
    const QStringList calls[] = {{slow}, {scratch("walks/broken")}, {after}};
    for (int i = 0; i < 3; ++i) {
        center->upload(calls[i], account.id, bucket, "w/")
            .then(center.get(), [&, i](const QList<Transfer*>& transfers) {
                results[i] = transfers;
                ++delivered;
            });
    }
    ASSERT_TRUE(waitUntil([&] { return delivered == 3; }));

    ASSERT_EQ(results[0].size(), 1);
    ASSERT_EQ(results[1].size(), 1);
    ASSERT_EQ(results[2].size(), 1);
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{results[0][0], results[1][0], results[2][0]}));
    Transfer* broken = results[1][0];
    EXPECT_EQ(broken->state().kind(), Kind::failed);
    EXPECT_EQ(broken->name(), "broken");
    EXPECT_TRUE(broken->state().message().contains("“broken”"));
    EXPECT_TRUE(broken->state().message().contains("the disk went away"))
        << broken->state().message().toStdString();
    EXPECT_NE(broken->batch(), results[0][0]->batch());
    EXPECT_NE(broken->batch(), results[2][0]->batch());

    QList<Transfer*> all = center->transfers();
    ASSERT_TRUE(waitEnded(all));
    EXPECT_EQ(results[0][0]->state(), TransferState(Kind::finished));
    EXPECT_EQ(results[2][0]->state(), TransferState(Kind::finished));
    EXPECT_EQ(bucketKeys(), (std::vector<std::string>{"w/after.txt", "w/slow.txt"}));
}

}  // namespace
}  // namespace vandrel::testing

// Thousands of transfers whose work ends at once, against a scripted session: the ends of the
// work reach the center while it is starting the next transfers, the race in which the GUI
// thread once locked up for good. A watchdog ends the process with a failure instead of
// letting a locked-up run hang the suite.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "accounts/account_store.hpp"
#include "scripted_session.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfers/transfer_center.hpp"
#include "watchdog.hpp"

namespace vandrel::testing {
namespace {

using kestovar::R2Client;
using Kind = TransferState::Kind;

class TransferStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        Preferences::store()->clear();
        Preferences::registerDefaults();
        session->respondWith([](const RecordedRequest&) { return ScriptedAnswer{}; });
        store = std::make_unique<AccountStore>();
        center = std::make_unique<TransferCenter>(*store);
        center->setRevealHandler([](const QStringList&) {});
        center->setClientSource([this](const QUuid&) {
            return std::optional<R2Client>(
                R2Client({"acct", "AKID", "SECRET"}, session, kestovar::TransferOptions(1, 0)));
        });
        source = folder.filePath(QStringLiteral("one.txt"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    void TearDown() override {
        center.reset();
        store.reset();
        Preferences::store()->clear();
    }

    // `count` uploads of the same small file under different keys, as one batch.
    void planUploads(int count) {
        center->setUploadPlanner([this, count](const QStringList&) {
            std::vector<UploadPlan> plans;
            for (int i = 0; i < count; ++i)
                plans.push_back(UploadPlan{source, QStringLiteral("f%1.txt").arg(i), 1, {}});
            return plans;
        });
    }

    // Turns the event loop until `count` batches have ended (or 80 s have passed): a real
    // loop, which sleeps only while nothing is posted, so each end is taken at once.
    bool runUntilBatchesEnded(QSignalSpy& batches, int count) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(center.get(), &TransferCenter::batchFinished, &loop, [&] {
            if (batches.count() >= count) loop.quit();
        });
        limit.start(80'000);
        if (batches.count() < count) loop.exec();
        return batches.count() == count;
    }

    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<TransferCenter> center;
    QTemporaryDir folder;
    QString source;
};

TEST_F(TransferStressTest, ThousandsOfInstantUploadsOneAtATimeNeverLockTheGuiThread) {
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    Preferences::setValue(PreferenceKey::removeFinishedTransfers, true);
    constexpr int kCount = 4000;
    planUploads(kCount);
    QSignalSpy batches(center.get(), &TransferCenter::batchFinished);

    Watchdog watchdog(std::chrono::seconds(90), "a batch of instant uploads");
    center->upload({source}, QUuid::createUuid(), "bkt", "in/");
    EXPECT_TRUE(runUntilBatchesEnded(batches, 1));
    EXPECT_EQ(center->activeCount(), 0);
    EXPECT_TRUE(center->transfers().isEmpty());  // every one finished, and its row went
    EXPECT_EQ(session->requests().size(), static_cast<std::size_t>(kCount));
}

TEST_F(TransferStressTest, ManySmallInstantDownloadBatchesNeverLockTheGuiThread) {
    Preferences::setValue(PreferenceKey::maxTransfers, 6);
    constexpr int kBatches = 700;
    QSignalSpy batches(center.get(), &TransferCenter::batchFinished);

    Watchdog watchdog(std::chrono::seconds(90), "batches of instant downloads");
    const QUuid account = QUuid::createUuid();
    for (int b = 0; b < kBatches; ++b) {
        QList<DownloadItem> items;
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("b%1/f%2.txt").arg(b).arg(i);
            items.append(DownloadItem{name, 0, name});
        }
        // Each batch is queued while the ends of earlier ones arrive.
        center->download(items, account, "bkt", folder.path());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(runUntilBatchesEnded(batches, kBatches));
    EXPECT_EQ(center->activeCount(), 0);
    int finished = 0;
    for (const Transfer* transfer : center->transfers())
        finished += transfer->state().kind() == Kind::finished;
    EXPECT_EQ(finished, kBatches * 3);
}

// The interrupted transfers an earlier run left are found off the GUI thread while the user
// queues uploads of some of the same files: whichever comes first, every file ends up with one
// row, an interrupted one only where no transfer of this run covers it.
TEST_F(TransferStressTest, InterruptedRowsFoundAtStartNeverDoubleTheUploadsQueuedMeanwhile) {
    Preferences::setValue(PreferenceKey::maxTransfers, 6);
    Account known = Account::make();
    known.name = QStringLiteral("known");
    known.accountID = QStringLiteral("acct");
    known.accessKeyID = QStringLiteral("AKID");
    store->save(known, QStringLiteral("SECRET"));
    constexpr int kFiles = 40;
    constexpr int kRounds = 30;
    const auto key = [](int i) { return QStringLiteral("f%1.txt").arg(i); };
    // Uploads of the even files, to the keys they were recorded under.
    center->setUploadPlanner([&](const QStringList&) {
        std::vector<UploadPlan> plans;
        for (int i = 0; i < kFiles; i += 2)
            plans.push_back(UploadPlan{source, key(i), 1, {}});
        return plans;
    });

    Watchdog watchdog(std::chrono::seconds(120), "restoring interrupted transfers");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(QString::fromStdString(center->unfinished()->path()));
        for (int i = 0; i < kFiles; ++i) {
            kestovar::UnfinishedUpload upload;
            upload.account = Account::transferOwner(known.id);
            upload.bucket = "bkt";
            upload.key = key(i).toStdString();
            upload.file = source.toStdString();
            upload.fileSize = 1;
            upload.partSize = 5 * 1024 * 1024;
            upload.uploadID = QStringLiteral("r%1-u%2").arg(round).arg(i).toStdString();
            upload.started = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            center->unfinished()->put(upload);
        }
        QFuture<void> shown;
        QFuture<QList<Transfer*>> queued;
        // Either may come first.
        if (round % 2 == 0) {
            shown = center->restoreInterrupted();
            queued = center->upload({source}, known.id, "bkt", "");
        } else {
            queued = center->upload({source}, known.id, "bkt", "");
            QCoreApplication::processEvents();
            shown = center->restoreInterrupted();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown.isFinished() && queued.isFinished() && center->activeCount() == 0; },
            60'000));

        QHash<QString, QList<Kind>> rows;
        for (const Transfer* transfer : center->transfers())
            rows[transfer->key()].append(transfer->state().kind());
        for (int i = 0; i < kFiles; ++i) {
            const QList<Kind> expected{i % 2 == 0 ? Kind::finished : Kind::interrupted};
            EXPECT_EQ(rows.value(key(i)), expected) << key(i).toStdString();
        }
        EXPECT_EQ(center->interruptedCount(), kFiles / 2);
        // The next round's start: the rows of this one go.
        center->clearFinished();
        for (Transfer* transfer : QList<Transfer*>(center->transfers()))
            center->removeInterrupted(transfer).waitForFinished();
        EXPECT_TRUE(center->transfers().isEmpty());
    }
}

}  // namespace
}  // namespace vandrel::testing

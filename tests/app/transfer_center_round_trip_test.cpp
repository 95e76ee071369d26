// A folder tree of some 200 files, a few of them larger than two parts, uploaded through the
// transfer center, listed back and downloaded through it again, identical byte for byte.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <random>

#include <QTest>

#include "browser/browser_model.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;
constexpr qint64 kMiB = 1'048'576;

QByteArray randomBytes(qint64 size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Relative path → SHA-256 of every regular, non-hidden file below `root`.
QMap<QString, QByteArray> digests(const QString& root) {
    QMap<QString, QByteArray> found;
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        found.insert(path.mid(root.size() + 1), hash.result());
    }
    return found;
}

class RoundTripTest : public TransferCenterFixture {};

TEST_F(RoundTripTest, AFolderTreeComesBackIdentical) {
    Preferences::setValue(PreferenceKey::maxTransfers, 6);
    Preferences::setValue(PreferenceKey::partSizeMiB, 8);
    Preferences::setValue(PreferenceKey::removeFinishedTransfers, true);

    // 197 small files in nested folders (some empty), three above two 8 MiB parts, and hidden
    // entries that stay behind.
    std::mt19937 random(7);
    for (int i = 0; i < 197; ++i) {
        const QString relative =
            QStringLiteral("Tree/level%1/sub%2/file %3.bin").arg(i % 5).arg(i % 7).arg(i);
        const qint64 size = i % 13 == 0 ? 0 : qint64(random() % 40'000);
        writeFile(relative, randomBytes(size, unsigned(i)));
    }
    writeFile("Tree/big/one.bin", randomBytes(16 * kMiB + 1, 1001));
    writeFile("Tree/big/two.bin", randomBytes(17 * kMiB, 1002));
    writeFile("Tree/three.bin", randomBytes(24 * kMiB + 7, 1003));
    writeFile("Tree/.hidden", "not uploaded");
    writeFile("Tree/.cache/inside.bin", "not uploaded either");
    const QMap<QString, QByteArray> sent = digests(scratch("Tree"));
    ASSERT_EQ(sent.size(), 200);

    QList<QPointer<Transfer>> uploads = queueUploadTracked({scratch("Tree")}, "backup/");
    ASSERT_EQ(uploads.size(), 200);
    ASSERT_TRUE(waitEnded(uploads, 300'000));
    // Every finished row went away with its batch; nothing failed.
    EXPECT_TRUE(center->transfers().isEmpty());

    // The download plan, the way the window makes it: the bucket root shown in a browser
    // model, the uploaded folder's row selected, its items planned.
    BrowserModel model(account.id, bucket, peerClient());
    QFuture<void> listed = model.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.isFinished(); }, 60'000));
    ASSERT_FALSE(model.error().has_value());
    QList<Entry> selection;
    for (const Entry& entry : model.entries()) {
        if (entry.key == QStringLiteral("backup/")) selection.append(entry);
    }
    ASSERT_EQ(selection.size(), 1) << "the uploaded folder is listed at the root";
    QFuture<DownloadPlan> planned = model.downloadItems(selection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return planned.isFinished(); }, 60'000));
    EXPECT_TRUE(planned.result().refused.isEmpty());
    const QList<DownloadItem> items = planned.result().items;
    ASSERT_EQ(items.size(), 200);
    for (const DownloadItem& item : items) {
        ASSERT_TRUE(item.relativePath.startsWith(QStringLiteral("backup/Tree/")))
            << item.relativePath.toStdString();
    }

    const QString back = scratch("back");
    QList<QPointer<Transfer>> downloads;
    for (Transfer* transfer : center->download(items, account.id, bucket, back))
        downloads.append(transfer);
    ASSERT_TRUE(waitEnded(downloads, 300'000));
    EXPECT_TRUE(center->transfers().isEmpty());

    const QMap<QString, QByteArray> received = digests(back + "/backup/Tree");
    EXPECT_EQ(received.keys(), sent.keys());
    EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace vandrel::testing

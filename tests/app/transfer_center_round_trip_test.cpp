// A folder tree of some 200 files, a few of them larger than two parts, uploaded through the
// transfer center, listed back and downloaded through it again, identical byte for byte.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <random>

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

    // The download plan, from a listing of the uploaded folder.
    QList<DownloadItem> items;
    std::optional<std::string> token;
    do {
        kestovar::R2ListPage page =
            peerClient().listObjects(bucket.toStdString(), "backup/", std::nullopt, token, 1000);
        for (const kestovar::R2Object& object : page.objects) {
            const QString key = QString::fromStdString(object.key);
            items.append(DownloadItem{key, object.size, key.mid(QStringLiteral("backup/").size())});
        }
        token = page.nextContinuationToken;
    } while (token);
    ASSERT_EQ(items.size(), 200);

    const QString back = scratch("back");
    QList<QPointer<Transfer>> downloads;
    for (Transfer* transfer : center->download(items, account.id, bucket, back))
        downloads.append(transfer);
    ASSERT_TRUE(waitEnded(downloads, 300'000));
    EXPECT_TRUE(center->transfers().isEmpty());

    const QMap<QString, QByteArray> received = digests(back + "/Tree");
    EXPECT_EQ(received.keys(), sent.keys());
    EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace vandrel::testing

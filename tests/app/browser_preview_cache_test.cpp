// Where preview copies go: the identity folder and a file name that stays inside it.
#include "preview/preview_cache.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "kestovar/crypto.hpp"
#include "kestovar/r2_error.hpp"
#include "scripted_session.hpp"

namespace vandrel {
namespace {

// Sets only key, size and etag on a default Entry, so the cases below differ in nothing but the
// values under test.
Entry object(const QString& key, qint64 size, std::optional<QString> etag) {
    Entry entry;
    entry.key = key;
    entry.size = size;
    entry.etag = std::move(etag);
    return entry;
}

// The first 12 bytes of SHA-256 in hex, from the library's own hash (not Qt's).
QString expectedFolder(const std::string& identity) {
    // Hex uses two characters per byte, so substr(0, 24) keeps exactly the first 12 bytes of the
    // digest.
    return QString::fromStdString(
        kestovar::crypto::hex(kestovar::crypto::sha256(identity)).substr(0, 24));
}

TEST(BrowserPreviewCacheTest, FolderNamesTheIdentityOfBucketKeyEtagAndSize) {
    // Each identity joins bucket, key, etag and size with "/". The etag keeps its quotes, and a
    // missing etag leaves an empty segment, as in "photos/a/b.jpg//0". The third case checks that
    // a non-ASCII bucket and key are hashed as UTF-8 bytes.
    struct Case {
        const char* bucket;
        const char* key;
        std::optional<QString> etag;
        qint64 size;
        std::string identity;
    };
    const Case cases[] = {
        {"photos", "a/b.jpg", "\"9f2c\"", 1234, "photos/a/b.jpg/\"9f2c\"/1234"},
        {"photos", "a/b.jpg", std::nullopt, 0, "photos/a/b.jpg//0"},
        {"bücher", "ä/文.txt", "e", 7, "bücher/ä/文.txt/e/7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        // Bucket and key go in through fromUtf8, so the QString side holds the same characters as
        // the std::string identity.
        QString name = PreviewCache::folderName(QString::fromUtf8(c.bucket),
                                                object(QString::fromUtf8(c.key), c.size, c.etag));
        EXPECT_EQ(name, expectedFolder(c.identity));
        // The name is 24 characters whatever the input's length, so a deep or long key never
        // lengthens the folder path.
        EXPECT_EQ(name.size(), 24);
    }

    // Changing only the etag, the size or the bucket must give another folder. An equal entry
    // built afresh must give the same one, so the name depends on these values and not on the
    // Entry object.
    Entry base = object("k", 10, "e1");
    Entry otherEtag = object("k", 10, "e2");
    Entry otherSize = object("k", 11, "e1");
    QString folder = PreviewCache::folderName("b", base);
    EXPECT_NE(PreviewCache::folderName("b", otherEtag), folder);
    EXPECT_NE(PreviewCache::folderName("b", otherSize), folder);
    EXPECT_NE(PreviewCache::folderName("c", base), folder);
    EXPECT_EQ(PreviewCache::folderName("b", object("k", 10, "e1")), folder);
}

TEST(BrowserPreviewCacheTest, FileNamesThatCannotBeFilesAreReplacedOrShortened) {
    struct Case {
        QString name;
        QString expected;
    };
    // Names the file system accepts stay as they are, "..." and dot-files included. Empty, "." and
    // ".." would name no file, or the folder or its parent, so they become "preview". 255 ASCII
    // characters is exactly 255 bytes and is kept whole.
    const Case unchanged[] = {
        {"photo.jpg", "photo.jpg"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a b c", "a b c"},
        {"", "preview"},
        {".", "preview"},
        {"..", "preview"},
        {QString(255, 'x'), QString(255, 'x')},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(PreviewCache::fileName(c.name), c.expected);
    }

    const QString emoji = QString::fromUtf8("😀");
    // Each name is over 255 UTF-8 bytes: 304; 304 (100 three-byte characters plus ".txt"); 284 (70
    // four-byte emoji plus ".png"); and 300 with no extension.
    const QString longNames[] = {
        QString(300, 'x') + ".jpg",
        QString(100, QChar(0x6587)) + ".txt",  // three bytes each in UTF-8
        emoji.repeated(70) + ".png",           // four bytes and two UTF-16 units each
        QString(300, 'y'),
    };
    for (const QString& name : longNames) {
        SCOPED_TRACE(name.left(8).toStdString());
        QString shortened = PreviewCache::fileName(name);
        QByteArray bytes = shortened.toUtf8();
        // The cut must fit in 255 bytes without dropping much. For the three-byte name, 83
        // characters plus ".txt" make 253 bytes, while 84 would make 256.
        EXPECT_LE(bytes.size(), 255);
        EXPECT_GT(bytes.size(), 240);
        // Decoding and re-encoding would change the text if the cut split a UTF-8 sequence or
        // separated an emoji's two UTF-16 units.
        EXPECT_EQ(QString::fromUtf8(bytes), shortened);  // no half character left behind
        // Because of dot > 0, a leading dot is not an extension. A name without a dot gets the
        // empty extension, which every string ends with.
        qsizetype dot = name.lastIndexOf('.');
        QString extension = dot > 0 ? name.sliced(dot) : QString();
        EXPECT_TRUE(shortened.endsWith(extension));
        // The kept stem is a prefix of the original name, so shortening only drops characters from
        // the end of the stem and keeps the extension whole.
        EXPECT_TRUE(name.startsWith(shortened.chopped(extension.size())));
    }
}

TEST(BrowserPreviewCacheTest, ACopyAlwaysLandsInsideItsIdentityFolder) {
    const QString root = "/cache/Preview";
    // Keys whose last segment is "..", "." or empty could point at the folder or its parent. An
    // unchanged cleanPath means no such segment survives, and path() equal to the identity folder
    // means the file sits directly inside it.
    for (const char* key : {"p/..", "p/.", "p/", "p/photo.jpg"}) {
        SCOPED_TRACE(key);
        Entry entry = object(key, 3, "e");
        QString file = PreviewCache::fileFor(root, "b", entry);
        QString folder = root + "/" + PreviewCache::folderName("b", entry);
        EXPECT_EQ(QDir::cleanPath(file), file);
        EXPECT_EQ(QFileInfo(file).path(), folder);
    }
    // For an ordinary key, only the last segment, "photo.jpg", becomes the file name; the "p/"
    // part makes no subfolder.
    EXPECT_EQ(
        PreviewCache::fileFor(root, "b", object("p/photo.jpg", 3, "e")),
        root + "/" + PreviewCache::folderName("b", object("p/photo.jpg", 3, "e")) + "/photo.jpg");
}

TEST(BrowserPreviewCacheTest, RootIsBelowTheUsersCacheFolderAndTakesOverTheOldOne) {
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    // The expected paths are built from XDG_CACHE_HOME, so without it the test stops here.
    ASSERT_FALSE(cacheHome.isEmpty()) << "run under tests/app/with_keyring.sh";
    const QString root = cacheHome + "/vandrel/preview";
    const QString old = cacheHome + "/Vandrel/Vandrel/Preview";
    // Both trees are removed first, so the result does not depend on what an earlier run left
    // behind.
    QDir(root).removeRecursively();
    QDir(cacheHome + "/Vandrel").removeRecursively();

    // Nothing to move: the new folder's path, nothing made yet.
    EXPECT_EQ(PreviewCache::root(), root);
    // Calling root() with no old folder must not create the old tree's parent as a side effect.
    EXPECT_FALSE(QFileInfo::exists(cacheHome + "/Vandrel"));

    // The old folder moves over with its copies, and its empty parents go.
    ASSERT_TRUE(QDir().mkpath(old + "/0123abcd"));
    // One copy inside a hash-named folder under the old path shows that contents move, not just an
    // empty folder.
    QFile copy(old + "/0123abcd/photo.jpg");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("jpg");
    copy.close();
    EXPECT_EQ(PreviewCache::root(), root);
    EXPECT_TRUE(QFileInfo::exists(root + "/0123abcd/photo.jpg"));
    // The old path's parents, emptied by the move, are removed up to cacheHome.
    EXPECT_FALSE(QFileInfo::exists(cacheHome + "/Vandrel"));

    // Once only: a new folder is never replaced by an old one that reappears.
    ASSERT_TRUE(QDir().mkpath(old + "/ffff"));
    // With the new root already present, root() leaves a recreated old folder where it is rather
    // than merging it in.
    EXPECT_EQ(PreviewCache::root(), root);
    EXPECT_TRUE(QFileInfo::exists(old + "/ffff"));
    EXPECT_FALSE(QFileInfo::exists(root + "/ffff"));
    // Removes the recreated old tree so it cannot trigger a move in a later run.
    QDir(cacheHome + "/Vandrel").removeRecursively();
}

// A failing stat is reported but not fatal: status stays zero-filled and the mode reads 0. The
// 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits, so
// 0700 compares exactly.
mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

TEST(BrowserPreviewCacheTest, CopiesLandInFoldersOnlyTheUserMayOpen) {
    QTemporaryDir cache;
    const QString root = cache.filePath("Preview");
    // A root made by an earlier version, open to everyone.
    ASSERT_TRUE(QDir().mkpath(root));
    // Owner rwx plus other r-x is 0705, so the test sees an existing root being narrowed, not only
    // new folders made private.
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    auto session = std::make_shared<testing::ScriptedSession>();
    // Every request fails with a TransportError, so fetch throws. The modes are still checked
    // afterwards, so the folders must exist and be restricted even when the download fails.
    session->respondWith([](const testing::RecordedRequest&) {
        testing::ScriptedAnswer answer;
        answer.error = std::make_exception_ptr(kestovar::TransportError(7, "no peer here"));
        return answer;
    });
    kestovar::R2Client client({"acct", "AKID", "SECRET"}, session, kestovar::TransferOptions(1, 0));
    const Entry entry = object("p/photo.jpg", 3, "e");
    const QString file = PreviewCache::fileFor(root, "b", entry);
    EXPECT_ANY_THROW(PreviewCache::fetch(client, "b", entry, file));
    EXPECT_EQ(modeOf(root), 0700u);
    // The identity folder, which only fetch can have made here, must be 0700 too.
    EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700u);
}

TEST(BrowserPreviewCacheTest, PruningRemovesTheLeastRecentlyUsedCopiesDownToTheLimit) {
    QTemporaryDir root;
    namespace fs = std::filesystem;
    // One clock reading serves all copies, so their ages differ by exactly the hours given.
    const auto now = fs::file_time_type::clock::now();
    // Copies of 100 bytes, used 4, 3, 2 and 1 hours ago, and one written just now.
    const auto copy = [&](const QString& folder, std::chrono::hours age) {
        ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        const QString path = root.filePath(folder + "/copy.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
        file.close();
        // Backdating the modification time stands for the copy's last use, which is what prune
        // must order by.
        fs::last_write_time(path.toStdString(), now - age);
    };
    // The copies are created out of age order, so a prune that went by name or creation order
    // would remove the wrong folders.
    copy("h4", std::chrono::hours(4));
    copy("h1", std::chrono::hours(1));
    copy("h3", std::chrono::hours(3));
    copy("h2", std::chrono::hours(2));
    copy("new", std::chrono::hours(0));
    const auto left = [&] {
        return QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };

    // Five copies of 100 bytes make 500.
    PreviewCache::prune(root.path(), 1000);  // under the limit: nothing goes
    EXPECT_EQ(left(), (QStringList{"h1", "h2", "h3", "h4", "new"}));
    // Oldest first: dropping h4 leaves 400, h3 leaves 300 and h2 leaves 200, which is within 250,
    // so h1 and new stay.
    PreviewCache::prune(root.path(), 250);
    EXPECT_EQ(left(), (QStringList{"h1", "new"}));
    // What was written in the last minute may be a preview being fetched: it stays.
    PreviewCache::prune(root.path(), 0);
    EXPECT_EQ(left(), (QStringList{"new"}));
    // A missing cache is nothing to prune.
    PreviewCache::prune(root.filePath("missing"), 0);
}

}  // namespace
}  // namespace vandrel

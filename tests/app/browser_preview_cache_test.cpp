// Where preview copies go: the identity folder and a file name that stays inside it.
#include "preview/preview_cache.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <string>

#include "kestovar/crypto.hpp"

namespace vandrel {
namespace {

Entry object(const QString& key, qint64 size, std::optional<QString> etag) {
    Entry entry;
    entry.key = key;
    entry.size = size;
    entry.etag = std::move(etag);
    return entry;
}

// The first 12 bytes of SHA-256 in hex, from the library's own hash (not Qt's).
QString expectedFolder(const std::string& identity) {
    return QString::fromStdString(
        kestovar::crypto::hex(kestovar::crypto::sha256(identity)).substr(0, 24));
}

TEST(BrowserPreviewCacheTest, FolderNamesTheIdentityOfBucketKeyEtagAndSize) {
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
        QString name = PreviewCache::folderName(QString::fromUtf8(c.bucket),
                                                object(QString::fromUtf8(c.key), c.size, c.etag));
        EXPECT_EQ(name, expectedFolder(c.identity));
        EXPECT_EQ(name.size(), 24);
    }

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
        EXPECT_LE(bytes.size(), 255);
        EXPECT_GT(bytes.size(), 240);
        EXPECT_EQ(QString::fromUtf8(bytes), shortened);  // no half character left behind
        qsizetype dot = name.lastIndexOf('.');
        QString extension = dot > 0 ? name.sliced(dot) : QString();
        EXPECT_TRUE(shortened.endsWith(extension));
        EXPECT_TRUE(name.startsWith(shortened.chopped(extension.size())));
    }
}

TEST(BrowserPreviewCacheTest, ACopyAlwaysLandsInsideItsIdentityFolder) {
    const QString root = "/cache/Preview";
    for (const char* key : {"p/..", "p/.", "p/", "p/photo.jpg"}) {
        SCOPED_TRACE(key);
        Entry entry = object(key, 3, "e");
        QString file = PreviewCache::fileFor(root, "b", entry);
        QString folder = root + "/" + PreviewCache::folderName("b", entry);
        EXPECT_EQ(QDir::cleanPath(file), file);
        EXPECT_EQ(QFileInfo(file).path(), folder);
    }
    EXPECT_EQ(
        PreviewCache::fileFor(root, "b", object("p/photo.jpg", 3, "e")),
        root + "/" + PreviewCache::folderName("b", object("p/photo.jpg", 3, "e")) + "/photo.jpg");
}

TEST(BrowserPreviewCacheTest, RootIsBelowTheUsersCacheFolder) {
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    ASSERT_FALSE(cacheHome.isEmpty()) << "run under tests/app/with_keyring.sh";
    EXPECT_TRUE(PreviewCache::root().startsWith(cacheHome + "/"));
    EXPECT_EQ(PreviewCache::root(),
              QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/Preview");
}

}  // namespace
}  // namespace vandrel

// What the preview shows for a file: the size rule, the names read as text and as images, the
// text excerpt with its repair at the 128 KiB boundary, and images that are refused.
#include "preview/preview_content.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

namespace vandrel {
namespace {

constexpr QSize kBox(1024, 1024);

Entry object(const QString& key, qint64 size = 10) {
    Entry entry;
    entry.key = key;
    entry.size = size;
    entry.etag = QStringLiteral("e");
    return entry;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A valid small PNG whose header declares width × height (its pixel data stays 1 × 1).
QByteArray pngDeclaring(quint32 width, quint32 height) {
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray bytes = png(pixel);
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ... CRC after 13 bytes.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    qToBigEndian(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

class PreviewContentTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST(PreviewRulesTest, OnlyObjectsUpTo20MiBAreFetched) {
    EXPECT_TRUE(PreviewRules::fetches(object("a.bin", 0)));
    EXPECT_TRUE(PreviewRules::fetches(object("a.bin", 20'971'520)));
    EXPECT_FALSE(PreviewRules::isTooLarge(object("a.bin", 20'971'520)));
    EXPECT_FALSE(PreviewRules::fetches(object("a.bin", 20'971'521)));
    EXPECT_TRUE(PreviewRules::isTooLarge(object("a.bin", 20'971'521)));
    EXPECT_FALSE(PreviewRules::fetches(Entry::folder("docs/")));
    EXPECT_FALSE(PreviewRules::isTooLarge(Entry::folder("docs/")));
}

TEST(PreviewRulesTest, NamesReadAsTextAndAsImages) {
    struct Case {
        const char* name;
        bool text;
        bool image;
    };
    const Case cases[] = {
        {"notes.MD", true, false},   {"subtitles.SRT", true, false},
        {"config.yml", true, false}, {"app.LOG", true, false},
        {"data.tsv", true, false},   {"a/readme.txt", true, false},
        {"main.cpp", true, false},   {"index.html", true, false},
        {"photo.png", false, true},  {"photo.JPG", false, true},
        {"logo.svg", true, true},  // SVG is XML text as well as an image; the image wins
        {"video.mov", false, false}, {"archive.tar.gz", false, false},
        {"README", false, false},    {"md", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewRules::isTextName(c.name), c.text);
        EXPECT_EQ(PreviewRules::isImageName(c.name), c.image);
    }
}

TEST(PreviewRulesTest, KindNamesFoldersRegisteredTypesAndDocuments) {
    EXPECT_EQ(PreviewRules::kind(Entry::folder("a/b/")), "Folder");
    EXPECT_EQ(PreviewRules::kind(object("x/data.zzqq")), "Document");
    EXPECT_EQ(PreviewRules::kind(object("README")), "Document");
    const QString png = PreviewRules::kind(object("photo.png"));
    EXPECT_FALSE(png.isEmpty());
    EXPECT_NE(png, "Document");
}

TEST_F(PreviewContentTest, TextIsCutAt128KiBAndRepairedInsideACharacter) {
    const QByteArray wide = QString::fromUtf8("文").toUtf8();  // three bytes
    ASSERT_EQ(wide.size(), 3);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        bool truncated;
    };
    const Case cases[] = {
        // The 131,072nd byte is the first of a three-byte character: it is dropped.
        {"cut.txt", QByteArray(131'071, 'a') + wide + "tail", QString(131'071, 'a'), true},
        // The cut after the second byte of the character: both are dropped.
        {"cut2.txt", QByteArray(131'070, 'b') + wide + "tail", QString(131'070, 'b'), true},
        // Exactly 128 KiB: all of it, not truncated.
        {"exact.md", QByteArray(131'072, 'c'), QString(131'072, 'c'), false},
        // 200 KiB of whole characters.
        {"long.log", QByteArray(204'800, 'd'), QString(131'072, 'd'), true},
        {"empty.txt", QByteArray(), QString(), false},
        {"short.csv", "a,b\n1,2\n", "a,b\n1,2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewContent content =
            PreviewRules::contentOf(object(c.name), write(c.name, c.bytes), kBox);
        ASSERT_EQ(content.kind, PreviewContent::Kind::text);
        EXPECT_EQ(content.text.size(), c.text.size());
        EXPECT_EQ(content.text, c.text);
        EXPECT_EQ(content.truncated, c.truncated);
    }
}

TEST_F(PreviewContentTest, FilesThatAreNotTextOrCannotBeReadShowTheIcon) {
    // Four bad bytes at the end: dropping three does not repair them.
    QByteArray bad = QByteArray(100, 'a') + QByteArray("\xff\xfe\xfd\xfc", 4);
    EXPECT_EQ(PreviewRules::contentOf(object("bad.txt"), write("bad.txt", bad), kBox).kind,
              PreviewContent::Kind::icon);
    EXPECT_FALSE(PreviewRules::decodeExcerpt(bad).has_value());
    // Three bad bytes at the end are dropped like a cut character.
    EXPECT_EQ(PreviewRules::decodeExcerpt(QByteArray("ok\xe6\x96", 4)), QString("ok"));

    EXPECT_THROW(PreviewRules::readText(dir.filePath("missing.txt")), std::exception);
}

TEST_F(PreviewContentTest, ImagesAreDecodedFittedOrRefused) {
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    PreviewContent photo =
        PreviewRules::contentOf(object("photo.png"), write("photo.png", png(wide)), kBox);
    ASSERT_EQ(photo.kind, PreviewContent::Kind::image);
    EXPECT_EQ(photo.image.size(), QSize(1024, 341));

    // An image under a name that says nothing still shows, decoded by its bytes.
    PreviewContent unnamed =
        PreviewRules::contentOf(object("scan"), write("scan", png(wide)), kBox);
    EXPECT_EQ(unnamed.kind, PreviewContent::Kind::image);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case refused[] = {
        {"broken.png", QByteArray("\x89PNG\r\n\x1a\nnot really", 18)},
        {"random.png", QByteArray(4096, '\x5a')},
        // A few bytes declaring 100,000 × 100,000 pixels: refused before any pixel is made.
        {"huge.png", pngDeclaring(100'000, 100'000)},
        {"wide.png", pngDeclaring(1'000'000, 61)},
        {"movie.mov", QByteArray(2048, '\0')},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        PreviewContent content =
            PreviewRules::contentOf(object(c.name), write(c.name, c.bytes), kBox);
        EXPECT_EQ(content.kind, PreviewContent::Kind::icon);
        EXPECT_TRUE(content.image.isNull());
    }
    // The refused file is a well-formed PNG that really declares those dimensions.
    EXPECT_EQ(QImageReader(dir.filePath("huge.png")).size(), QSize(100'000, 100'000));
}

}  // namespace
}  // namespace vandrel

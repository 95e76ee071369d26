// Browser rows: their derived values, and how a listed object becomes one.
#include "browser/entry.hpp"

#include <gtest/gtest.h>

#include <QSet>

namespace vandrel {
namespace {

using Kind = Entry::Kind;

// A folder comes from Entry::folder, so size is ignored for it; an object gets its fields set
// directly.
Entry make(Kind kind, QString key, qint64 size = 0) {
    if (kind == Kind::folder) return Entry::folder(std::move(key));
    Entry entry;
    entry.kind = Kind::object;
    entry.key = std::move(key);
    entry.size = size;
    return entry;
}

TEST(BrowserEntryTest, NameIsTheLastPieceOfTheKey) {
    struct Case {
        Kind kind;
        const char* key;
        const char* name;
    };
    // The name is the text after the last "/" once a folder's own trailing "/" is dropped. "a//"
    // gives an empty name, and an object keeps its trailing "/".
    const Case cases[] = {
        {Kind::folder, "photos/2024/", "2024"},
        {Kind::object, "photos/2024/a.jpg", "a.jpg"},
        {Kind::object, "readme", "readme"},
        {Kind::folder, "a//", ""},
        {Kind::folder, "top/", "top"},
        {Kind::object, "a/b/", ""},  // an object whose key ends in "/" keeps its empty name
        {Kind::object, "dir/Ünïcødé 文件.txt", "Ünïcødé 文件.txt"},
        {Kind::folder, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Entry entry = make(c.kind, QString::fromUtf8(c.key));
        EXPECT_EQ(entry.name(), QString::fromUtf8(c.name));
        // The id is the key for every kind of row.
        EXPECT_EQ(entry.id(), entry.key);
    }
    // sortName is the lowercased name alone; the "Docs/" piece plays no part.
    EXPECT_EQ(make(Kind::object, "Docs/Q3-Report.XLSX").sortName(), "q3-report.xlsx");
}

TEST(BrowserEntryTest, FoldersSortBeforeEveryObjectBySizeAndUndatedRowsFirstByDate) {
    Entry folder = Entry::folder("f/");
    Entry empty = make(Kind::object, "e", 0);
    Entry big = make(Kind::object, "b", 5'000'000'000);
    // With -1, an ascending sort by size puts folders ahead of even zero-byte objects.
    EXPECT_EQ(folder.sortSize(), -1);
    EXPECT_LT(folder.sortSize(), empty.sortSize());
    EXPECT_EQ(big.sortSize(), 5'000'000'000);

    Entry dated = make(Kind::object, "d");
    dated.modified = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // A folder's sort date is valid and earlier than the epoch, so undated rows lead an ascending
    // sort.
    EXPECT_TRUE(folder.sortModified().isValid());
    EXPECT_LT(folder.sortModified(), dated.sortModified());
    EXPECT_EQ(dated.sortModified(), *dated.modified);
}

TEST(BrowserEntryTest, AListedObjectKeepsEveryFieldAndAFolderHasNone) {
    kestovar::R2Object object;
    object.key = "a/b.txt";
    object.size = 42;
    object.lastModified = kestovar::Date(std::chrono::milliseconds(1'700'000'000'123));
    object.etag = "\"abc\"";
    Entry entry = Entry::object(object);
    EXPECT_EQ(entry.kind, Kind::object);
    EXPECT_EQ(entry.key, "a/b.txt");
    EXPECT_EQ(entry.size, 42);
    ASSERT_TRUE(entry.modified);
    // The date keeps its milliseconds exactly and is in UTC.
    EXPECT_EQ(entry.modified->toMSecsSinceEpoch(), 1'700'000'000'123);
    EXPECT_EQ(entry.modified->timeSpec(), Qt::UTC);
    EXPECT_EQ(entry.etag, "\"abc\"");

    // An object listed without a date or an ETag keeps both absent rather than defaulted.
    object.lastModified.reset();
    object.etag.reset();
    Entry bare = Entry::object(object);
    EXPECT_FALSE(bare.modified);
    EXPECT_FALSE(bare.etag);

    Entry folder = Entry::folder("a/");
    EXPECT_EQ(folder.kind, Kind::folder);
    EXPECT_EQ(folder.size, 0);
    EXPECT_FALSE(folder.modified);
    EXPECT_FALSE(folder.etag);
}

TEST(BrowserEntryTest, EqualityAndHashCoverAllFiveFields) {
    Entry base = make(Kind::object, "k", 1);
    base.modified = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    base.etag = "e";
    // Five copies, each differing from base in exactly one field.
    std::vector<Entry> variants(5, base);
    variants[0].kind = Kind::folder;
    variants[1].key = "other";
    variants[2].size = 2;
    variants[3].modified.reset();
    variants[4].etag = QString();  // present but empty differs from "e" and from absent
    QSet<Entry> all{base};
    for (const Entry& variant : variants) {
        EXPECT_NE(variant, base);
        all.insert(variant);
    }
    // Six distinct set members show that the hash and equality each tell every field apart.
    EXPECT_EQ(all.size(), 6);
    Entry absentEtag = base;
    absentEtag.etag.reset();
    // An absent ETag and an empty one are distinct values.
    EXPECT_NE(absentEtag, variants[4]);
    Entry copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
}

}  // namespace
}  // namespace vandrel

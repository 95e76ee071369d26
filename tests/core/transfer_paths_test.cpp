/*
 * Checks how a dropped file or folder is walked into a list of files to upload and a list of
 * skipped paths with a reason. Each file's relative path starts at the dropped item's own name.
 * The file also checks the UTF-8 tests that decide which names are refused, and how localPathFor
 * places a relative name under a download folder. Each fixture builds a fresh tree in the
 * temporary directory before every test and removes it afterwards.
 */
#include "transfers/transfer_paths.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "without_read_override.hpp"

using namespace vandrel;
using vandrel::testing::WithoutReadOverride;
namespace fs = std::filesystem;

namespace {

// Two plain files sit among things the walk must leave out: a hidden file and folder, an empty
// folder and a symbolic link.
struct TreeFixture : ::testing::Test {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // folder.
    fs::path root = fs::temp_directory_path() / ("vandrel-paths-" + std::to_string(::getpid()));
    void SetUp() override {
        // Clears whatever a run that ended early left behind, so the tree is exactly what is built
        // here.
        fs::remove_all(root);
        fs::create_directories(root / "Photos" / "sub");
        fs::create_directories(root / "Photos" / ".cache" / "deep");
        fs::create_directories(root / "Photos" / "empty");
        std::ofstream(root / "Photos" / "a.jpg") << "a";
        std::ofstream(root / "Photos" / "sub" / "b.png") << "b";
        std::ofstream(root / "Photos" / ".DS_Store") << "x";
        std::ofstream(root / "Photos" / ".cache" / "deep" / "c") << "c";
        std::ofstream(root / ".hidden-file") << "h";
        fs::create_symlink(root / "Photos" / "a.jpg", root / "Photos" / "link.jpg");
    }
    void TearDown() override { fs::remove_all(root); }
};

// Sorted so the comparisons do not depend on the order the walk yields; the order test below reads
// relativePath directly instead.
std::vector<std::string> names(const std::vector<LocalFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.relativePath);
    std::sort(out.begin(), out.end());
    return out;
}

// Same for skipped entries, by their printable name.
std::vector<std::string> names(const std::vector<SkippedPath>& skipped) {
    std::vector<std::string> out;
    for (const auto& s : skipped)
        out.push_back(s.name);
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of files and folders, some of them locked (mode 000).
struct LockedTreeFixture : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("vandrel-locked-" + std::to_string(::getpid()));
    std::vector<fs::path> locked;
    void SetUp() override {
        fs::remove_all(root);
        // Many locked folders among many files, so that a walk ending at the first error
        // cannot pass by luck of the order the file system lists them in.
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            fs::create_directories(root / "Tree" / ("dir" + n) / "inner");
            std::ofstream(root / "Tree" / ("file" + n + ".txt")) << n;
            std::ofstream(root / "Tree" / ("dir" + n) / "inner" / "deep.txt") << n;
            fs::create_directories(root / "Tree" / ("locked" + n));
            std::ofstream(root / "Tree" / ("locked" + n) / "hidden-away.txt") << n;
            locked.push_back(root / "Tree" / ("locked" + n));
        }
        fs::create_directories(root / "Tree" / "dir0" / "inner" / "locked-deep");
        locked.push_back(root / "Tree" / "dir0" / "inner" / "locked-deep");
        // The folders are locked only after everything inside them is written, since nothing can
        // be created in a mode-000 folder.
        for (const fs::path& folder : locked)
            fs::permissions(folder, fs::perms::none);
    }
    void TearDown() override {
        // Permissions come back before removal, because remove_all cannot enter a folder it may
        // not read.
        for (const fs::path& folder : locked)
            fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(root);
    }
};

}  // namespace

TEST_F(LockedTreeFixture, UnreadableFoldersAreSkippedReportedAndTheWalkGoesOn) {
    WithoutReadOverride unprivileged;
    // Where a mode-000 folder can still be listed there is nothing to check, so the test is
    // skipped.
    if (WithoutReadOverride::canList(locked[0]))
        GTEST_SKIP() << "a folder of mode 000 can still be read here";

    // The walk goes past the locked folders and still returns all twelve readable files: deep.txt
    // in each dirN/inner and each fileN.txt.
    LocalFiles found = filesAt(root / "Tree");
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back("Tree/dir" + std::to_string(i) + "/inner/deep.txt");
        expected.push_back("Tree/file" + std::to_string(i) + ".txt");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(found.files), expected);

    // Seven skips: the six lockedN folders plus locked-deep inside dir0, each with the
    // permission-denied message.
    ASSERT_EQ(found.skipped.size(), locked.size());
    for (const SkippedPath& skipped : found.skipped) {
        EXPECT_EQ(skipped.reason, SkippedPath::Reason::unreadable);
        EXPECT_NE(std::find(locked.begin(), locked.end(), skipped.path), locked.end())
            << skipped.path;
        EXPECT_EQ(skipped.error, std::make_error_code(std::errc::permission_denied).message());
    }
    EXPECT_EQ(
        names(found.skipped),
        (std::vector<std::string>{"Tree/dir0/inner/locked-deep", "Tree/locked0", "Tree/locked1",
                                  "Tree/locked2", "Tree/locked3", "Tree/locked4", "Tree/locked5"}));

    // The dropped folder itself unreadable: nothing to upload, and it says so.
    LocalFiles none = filesAt(locked[0]);
    EXPECT_TRUE(none.files.empty());
    ASSERT_EQ(none.skipped.size(), 1u);
    // The name is the folder's own name alone, as for any item dropped by itself.
    EXPECT_EQ(none.skipped[0].name, "locked0");
}

TEST_F(TreeFixture, NamesThatAreNotUtf8AreRefusedNotMangled) {
    const fs::path photos = root / "Photos";
    // These names are not valid UTF-8, so none of them may appear in the files list.
    std::ofstream(photos / "a\xff.txt") << "1";
    std::ofstream(photos / "a\xfe.txt") << "2";
    fs::create_directories(photos / "bad\xc0\xaf");
    std::ofstream(photos / "bad\xc0\xaf" / "inside.txt") << "3";
    std::ofstream(photos / ".hidden\xff") << "4";      // hidden: skipped without a word
    std::ofstream(photos / "caf\xc3\xa9.txt") << "5";  // valid UTF-8 passes

    LocalFiles found = filesAt(photos);
    EXPECT_EQ(
        names(found.files),
        (std::vector<std::string>{"Photos/a.jpg", "Photos/caf\xc3\xa9.txt", "Photos/sub/b.png"}));
    // Skipped names show each bad byte as \x and two upper-case hex digits, so they can be
    // displayed.
    EXPECT_EQ(names(found.skipped),
              (std::vector<std::string>{"Photos/a\\xFE.txt", "Photos/a\\xFF.txt",
                                        "Photos/bad\\xC0\\xAF"}));
    for (const SkippedPath& skipped : found.skipped)
        EXPECT_EQ(skipped.reason, SkippedPath::Reason::invalidName);

    // Dropped by themselves, a file or a folder with such a name is refused too.
    LocalFiles file = filesAt(photos / "a\xff.txt");
    EXPECT_TRUE(file.files.empty());
    ASSERT_EQ(file.skipped.size(), 1u);
    EXPECT_EQ(file.skipped[0].name, "a\\xFF.txt");
    LocalFiles folder = filesAt(photos / "bad\xc0\xaf");
    EXPECT_TRUE(folder.files.empty());
    ASSERT_EQ(folder.skipped.size(), 1u);
    // The path keeps the raw bytes; only the name is made printable.
    EXPECT_EQ(folder.skipped[0].path, photos / "bad\xc0\xaf");
}

TEST(Utf8Names, WellFormedAndPrintable) {
    struct Case {
        std::string text;
        bool valid;
        const char* printable;
    };
    const Case cases[] = {
        {"", true, ""},
        {"plain.txt", true, "plain.txt"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7", true,
         "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7"},
        {"a\xff.txt", false, "a\\xFF.txt"},
        {"\xc0\xaf", false, "\\xC0\\xAF"},                    // overlong "/"
        {"\xe0\x80\xaf", false, "\\xE0\\x80\\xAF"},           // overlong, three bytes
        {"\xed\xa0\x80", false, "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"cut \xe6\x97", false, "cut \\xE6\\x97"},            // a sequence cut short
        {"\x80lone", false, "\\x80lone"},                     // a continuation byte alone
        {std::string("nul\0byte", 8), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printable ? c.printable : "with NUL");
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
        // The case with a NUL byte has no printable form to compare, so only its validity is
        // checked.
        if (c.printable) {
            EXPECT_EQ(printableName(c.text), c.printable);
        }
    }
}

TEST_F(TreeFixture, FolderGivesItsVisibleRegularFilesUnderItsOwnName) {
    // Nothing is reported as skipped: hidden entries, the empty folder and the link are left out
    // silently.
    auto found = filesAt(root / "Photos");
    EXPECT_TRUE(found.skipped.empty());
    const auto& files = found.files;
    // Paths begin with the dropped folder's name, Photos, not with its full location.
    EXPECT_EQ(names(files), (std::vector<std::string>{"Photos/a.jpg", "Photos/sub/b.png"}));
    for (const auto& f : files)
        EXPECT_TRUE(fs::is_regular_file(f.file));
    // The same through a path with "." and ".." in it, and with a trailing slash.
    auto roundabout = filesAt(root / "Photos" / "sub" / ".." / "." / "").files;
    EXPECT_EQ(names(roundabout), (std::vector<std::string>{"Photos/a.jpg", "Photos/sub/b.png"}));
}

TEST_F(TreeFixture, AFoldersFilesComeInNameOrder) {
    // Created out of order, so that the file system's own listing order cannot pass for it.
    const fs::path mixed = root / "Mixed";
    for (const char* folder : {"b", "a", "A2"})
        fs::create_directories(mixed / folder);
    for (const char* file : {"z.txt", "10.txt", "a.txt", "b/2.txt", "B.txt", "a/x.txt", "2.txt",
                             "A2/y.txt", "b/10.txt", "b/1.txt"})
        std::ofstream(mixed / file) << file;
    // Kept unsorted, in walk order, since the order is what is tested: 2.txt before 10.txt, and
    // b/1, b/2, b/10 likewise.
    std::vector<std::string> order;
    for (const LocalFile& file : filesAt(mixed).files)
        order.push_back(file.relativePath);
    // Case aside, digits by value; a folder's files where its name sorts ("a" before "a.txt").
    EXPECT_EQ(order, (std::vector<std::string>{"Mixed/2.txt", "Mixed/10.txt", "Mixed/a/x.txt",
                                               "Mixed/a.txt", "Mixed/A2/y.txt", "Mixed/b/1.txt",
                                               "Mixed/b/2.txt", "Mixed/b/10.txt", "Mixed/B.txt",
                                               "Mixed/z.txt"}));
}

TEST_F(TreeFixture, FileGivesItselfEvenWhenHidden) {
    // A single file's relative path is its name alone.
    auto single = filesAt(root / "Photos" / "sub" / "b.png").files;
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].relativePath, "b.png");
    // A hidden file dropped by itself is kept, unlike one inside a folder.
    EXPECT_EQ(names(filesAt(root / ".hidden-file").files),
              std::vector<std::string>{".hidden-file"});
    // An empty folder yields no files.
    EXPECT_TRUE(filesAt(root / "Photos" / "empty").files.empty());
}

// A relative name is joined under the download folder, and refused when it is empty, absolute, or
// has a ".", ".." or empty part; "..foo" and "..." are ordinary names and pass.
TEST(LocalPathFor, RefusesNamesThatLeaveTheFolder) {
    const fs::path into = "/home/u/Downloads";
    struct Case {
        const char* relative;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"a.txt", "/home/u/Downloads/a.txt"},
        {"dir/sub/a b.txt", "/home/u/Downloads/dir/sub/a b.txt"},
        {"..foo/...", "/home/u/Downloads/..foo/..."},
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"../escape", nullptr},
        {"dir/../../escape", nullptr},
        {"./a", nullptr},
        {"dir//a", nullptr},
        {"dir/", nullptr},
        {"..", nullptr},
        {".", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        auto path = localPathFor(into, c.relative);
        if (c.expected) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(path->string(), c.expected);
        } else {
            // A refusal is an empty optional, not an error.
            EXPECT_FALSE(path.has_value());
        }
    }
}

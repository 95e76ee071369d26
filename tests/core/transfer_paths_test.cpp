#include "transfers/transfer_paths.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

struct TreeFixture : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("vandrel-paths-" + std::to_string(::getpid()));
    void SetUp() override {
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

std::vector<std::string> names(const std::vector<LocalFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.relativePath);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(TreeFixture, FolderGivesItsVisibleRegularFilesUnderItsOwnName) {
    auto files = filesAt(root / "Photos");
    EXPECT_EQ(names(files), (std::vector<std::string>{"Photos/a.jpg", "Photos/sub/b.png"}));
    for (const auto& f : files)
        EXPECT_TRUE(fs::is_regular_file(f.file));
    // The same through a path with "." and ".." in it, and with a trailing slash.
    auto roundabout = filesAt(root / "Photos" / "sub" / ".." / "." / "");
    EXPECT_EQ(names(roundabout), (std::vector<std::string>{"Photos/a.jpg", "Photos/sub/b.png"}));
}

TEST_F(TreeFixture, FileGivesItselfEvenWhenHidden) {
    auto single = filesAt(root / "Photos" / "sub" / "b.png");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].relativePath, "b.png");
    EXPECT_EQ(names(filesAt(root / ".hidden-file")), std::vector<std::string>{".hidden-file"});
    EXPECT_TRUE(filesAt(root / "Photos" / "empty").empty());
}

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
            EXPECT_FALSE(path.has_value());
        }
    }
}

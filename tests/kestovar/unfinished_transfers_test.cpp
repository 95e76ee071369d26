// The file of unfinished transfers: what goes in comes out, changes from many threads at once
// are all kept, and a damaged file costs only its damaged lines.
#include "kestovar/unfinished_transfers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestovar;
namespace fs = std::filesystem;

class UnfinishedTransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/unfinished-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string listPath() const { return folder_ + "/config/Vandrel/unfinished-transfers"; }

    static UnfinishedUpload upload(const std::string& id) {
        UnfinishedUpload u;
        u.account = "3f1c-uuid";
        u.bucket = "photos";
        u.key = "2024/tab\there/new\nline/100%/ünï.jpg";
        u.file = "/home/me/Bilder/ünï 100%.jpg";
        u.fileSize = 4'000'000'000;
        u.fileModified = 1'700'000'000'123'456'789;
        u.partSize = 8 * 1024 * 1024;
        u.uploadID = id;
        u.contentType = "image/jpeg";
        u.started = 1'700'000'000;
        return u;
    }
    static UnfinishedDownload download(const std::string& temporary) {
        UnfinishedDownload d;
        d.account = "acct";
        d.bucket = "b";
        d.key = "movie.mkv";
        d.destination = "/home/me/movie.mkv";
        d.temporary = temporary;
        d.etag = "\"0123456789abcdef0123456789abcdef-12\"";
        d.total = 100'000'000;
        d.done = {{0, 16'777'216}, {25'165'824, 8'388'608}};
        d.started = 1'700'000'100;
        return d;
    }

    std::string folder_;
};

TEST_F(UnfinishedTransfersTest, EntriesComeBackAsTheyWentIn) {
    UnfinishedTransfers store(listPath());
    EXPECT_TRUE(store.load().uploads.empty());  // no file yet
    UnfinishedUpload withoutType = upload("id-2");
    withoutType.contentType.reset();
    UnfinishedUpload emptyType = upload("id-3");
    emptyType.contentType = "";
    for (const auto& u : {upload("id-1"), withoutType, emptyType})
        store.put(u);
    UnfinishedDownload nothingYet = download("/home/me/.vandrel-2.part");
    nothingYet.done.clear();
    store.put(download("/home/me/.vandrel-1.part"));
    store.put(nothingYet);

    const UnfinishedList list = UnfinishedTransfers(listPath()).load();
    ASSERT_EQ(list.uploads.size(), 3u);
    EXPECT_EQ(list.uploads[0], upload("id-1"));
    EXPECT_EQ(list.uploads[1], withoutType);
    EXPECT_EQ(list.uploads[2], emptyType);
    ASSERT_EQ(list.downloads.size(), 2u);
    EXPECT_EQ(list.downloads[0], download("/home/me/.vandrel-1.part"));
    EXPECT_EQ(list.downloads[1], nothingYet);
    EXPECT_EQ(list.downloads[0].bytesDone(), 16'777'216 + 8'388'608);

    // Lookups match the whole identity of the file or the destination.
    const UnfinishedUpload u = upload("id-1");
    EXPECT_TRUE(store.findUpload(u.account, u.bucket, u.key, u.file, u.fileSize, u.fileModified));
    EXPECT_FALSE(
        store.findUpload(u.account, u.bucket, u.key, u.file, u.fileSize, u.fileModified + 1));
    EXPECT_FALSE(
        store.findUpload(u.account, u.bucket, u.key, u.file, u.fileSize + 1, u.fileModified));
    EXPECT_FALSE(store.findUpload("other", u.bucket, u.key, u.file, u.fileSize, u.fileModified));
    EXPECT_FALSE(
        store.findUpload(u.account, u.bucket, "other", u.file, u.fileSize, u.fileModified));
    const UnfinishedDownload d = download("/home/me/.vandrel-1.part");
    EXPECT_EQ(store.findDownload(d.account, d.bucket, d.key, d.destination)->temporary,
              d.temporary);
    EXPECT_FALSE(store.findDownload(d.account, d.bucket, d.key, "/elsewhere"));

    // No temporary files are left beside the list.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(listPath()).parent_path())) {
        EXPECT_TRUE(entry.path() == listPath() || entry.path() == listPath() + ".lock")
            << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(UnfinishedTransfersTest, PutReplacesRemoveAndDoneRangesChangeOnlyTheirEntry) {
    UnfinishedTransfers store(listPath());
    store.put(upload("a"));
    store.put(upload("b"));
    UnfinishedUpload changed = upload("a");
    changed.partSize = 16 * 1024 * 1024;
    store.put(changed);
    store.put(download("/t/1"));
    store.put(download("/t/2"));
    store.addDone("/t/2", 50'000'000, 1'000);
    store.addDone("/t/unknown", 0, 10);
    store.removeUpload("b");
    store.removeDownload("/t/1");
    store.removeUpload("never there");

    const UnfinishedList list = store.load();
    ASSERT_EQ(list.uploads.size(), 1u);
    EXPECT_EQ(list.uploads[0], changed);
    ASSERT_EQ(list.downloads.size(), 1u);
    UnfinishedDownload expected = download("/t/2");
    expected.done.emplace_back(50'000'000, 1'000);
    EXPECT_EQ(list.downloads[0], expected);
}

// Ranges written in any order are kept as the runs they form, so a download of thousands of
// ranges keeps a short record.
TEST_F(UnfinishedTransfersTest, DoneRangesThatTouchOrOverlapBecomeOneRun) {
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* name;
        Ranges added;
        Ranges expected;
    };
    const Case cases[] = {
        {"in order", {{0, 10}, {10, 5}, {15, 5}}, {{0, 20}}},
        {"out of order", {{20, 10}, {0, 10}, {40, 10}, {10, 10}}, {{0, 30}, {40, 10}}},
        {"a gap filled last", {{0, 10}, {20, 10}, {10, 10}}, {{0, 30}}},
        {"overlapping, from a run with another part size", {{0, 16}, {8, 16}, {4, 4}}, {{0, 24}}},
        {"apart", {{30, 5}, {0, 5}}, {{0, 5}, {30, 5}}},
    };
    UnfinishedTransfers store(listPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnfinishedDownload d = download("/t/runs");
        d.done.clear();
        store.put(d);
        for (const auto& [offset, length] : c.added)
            store.addDone(d.temporary, offset, length);
        const UnfinishedList list = store.load();
        ASSERT_EQ(list.downloads.size(), 1u);
        EXPECT_EQ(list.downloads[0].done, c.expected);
    }
}

TEST_F(UnfinishedTransfersTest, TakeStartedRemovesAndReturnsTheOldOnes) {
    UnfinishedTransfers store(listPath());
    UnfinishedUpload old = upload("old"), fresh = upload("fresh");
    old.started = 100;
    fresh.started = 200;
    UnfinishedDownload oldDownload = download("/t/old"), freshDownload = download("/t/fresh");
    oldDownload.started = 150;
    freshDownload.started = 250;
    for (const auto& u : {old, fresh})
        store.put(u);
    for (const auto& d : {oldDownload, freshDownload})
        store.put(d);

    const UnfinishedList taken = store.takeStarted(200);
    ASSERT_EQ(taken.uploads.size(), 1u);
    EXPECT_EQ(taken.uploads[0], old);
    ASSERT_EQ(taken.downloads.size(), 1u);
    EXPECT_EQ(taken.downloads[0], oldDownload);
    const UnfinishedList left = store.load();
    ASSERT_EQ(left.uploads.size(), 1u);
    EXPECT_EQ(left.uploads[0], fresh);
    ASSERT_EQ(left.downloads.size(), 1u);
    EXPECT_EQ(left.downloads[0], freshDownload);
}

TEST_F(UnfinishedTransfersTest, DamagedLinesAreDroppedTheRestIsKept) {
    UnfinishedTransfers store(listPath());
    store.put(upload("good"));
    store.put(download("/t/good"));
    std::string text;
    {
        std::ifstream in(listPath());
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cases[] = {
        "upload\t1\ta\tb\tk\tf\t10\t20\t8\tid",              // a field short
        "upload\tx\ta\tb\tk\tf\t10\t20\t8\tid\t",            // not a number
        "upload\t1\ta\tb\tk\tf\t10\t20\t0\tid\t",            // no part size
        "upload\t1\ta\tb\tk%4\tf\t10\t20\t8\tid\t",          // broken escape
        "upload\t1\ta\tb\tk\tf\t10\t20\t8\tid\ttext/plain",  // content type without its mark
        "download\t1\ta\tb\tk\td\tt\te\t10\t0+",             // broken range
        "download\t1\ta\tb\tk\td\tt\te\t10\t5+-1",           // negative length
        "something\telse",
        "",
    };
    std::ofstream out(listPath(), std::ios::trunc);
    out << text;
    for (const std::string& line : cases)
        out << line << '\n';
    out.close();

    UnfinishedList list = store.load();
    ASSERT_EQ(list.uploads.size(), 1u);
    EXPECT_EQ(list.uploads[0], upload("good"));
    ASSERT_EQ(list.downloads.size(), 1u);
    EXPECT_EQ(list.downloads[0], download("/t/good"));

    // A file of another format or version reads as empty, and the next change starts afresh.
    std::ofstream(listPath(), std::ios::trunc) << "{\"json\": true}\n";
    EXPECT_TRUE(store.load().uploads.empty());
    store.put(upload("new"));
    EXPECT_EQ(store.load().uploads.size(), 1u);
}

// Threads of one process and other processes change the list at the same time: no change is
// lost. A watchdog fails the test instead of letting a stuck lock hang it.
TEST_F(UnfinishedTransfersTest, ConcurrentChangesAreAllKept) {
    constexpr int kThreads = 6, kEach = 25, kChildren = 2;
    auto work = [this](const std::string& prefix) {
        UnfinishedTransfers store(listPath());
        for (int i = 0; i < kEach; ++i) {
            store.put(upload(prefix + std::to_string(i)));
            if (i % 5 == 0) store.removeUpload(prefix + std::to_string(i));
        }
    };
    UnfinishedTransfers(listPath()).put(upload("first"));  // makes the folder
    auto all = std::async(std::launch::async, [&] {
        std::vector<pid_t> children;
        for (int c = 0; c < kChildren; ++c) {
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    work("process" + std::to_string(c) + "-");
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] { work("thread" + std::to_string(t) + "-"); });
        }
        int failures = 0;
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
        return failures;
    });
    ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the changes did not finish";
    EXPECT_EQ(all.get(), 0);
    const std::size_t kept = UnfinishedTransfers(listPath()).load().uploads.size();
    EXPECT_EQ(kept, 1u + (kThreads + kChildren) * (kEach - kEach / 5));
}

}  // namespace

// Searching a bucket by name against the local S3 peer: completeness, exactly-once delivery,
// stopping, and a range whose listing keeps failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "kestovar/r2_search.hpp"
#include "peer.hpp"

using namespace kestovar;
using namespace vandrel::testing;

namespace {

// Keys at several depths, with awkward names; `expected` gets those that match "match".
struct Tree {
    std::vector<std::string> keys;
    std::vector<std::string> expected;
};

Tree makeTree() {
    Tree tree;
    auto add = [&](const std::string& key, bool matches) {
        tree.keys.push_back(key);
        if (matches) tree.expected.push_back(key);
    };
    add("top-Match.txt", true);
    add("top-other.txt", false);
    add("a/match-1.txt", true);
    add("a/b/c/match-deep.txt", true);
    add("a/b/c/other.txt", false);
    add("a/b/Matching/inside.txt", false);  // the folder matches, the file does not
    add("a/b/Matching/more.txt", false);
    tree.expected.push_back("a/b/Matching/");
    add("x/matchbox/", false);  // an empty folder's marker: found as the folder
    tree.expected.push_back("x/matchbox/");
    add("sp ace/Mätch é.txt", true);
    add("uni/ÜNÏ-MATCH.txt", true);
    add("ctl/match\x01.txt", true);
    add("ctl/tab\tmatch\r.txt", true);
    add("ctl/plain.txt", false);
    for (int f = 0; f < 30; ++f) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "f%02d/", f);
        for (int k = 0; k < 5; ++k)
            add(std::string(folder) + "k" + std::to_string(k) + ".bin", false);
        add(std::string(folder) + "match-" + std::to_string(f) + ".bin", true);
    }
    for (int i = 0; i < 400; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, i % 97 == 5 ? "flat/match%05d" : "flat/k%05d", i);
        add(key, i % 97 == 5);
    }
    std::sort(tree.expected.begin(), tree.expected.end());
    return tree;
}

// A bucket holding the tree, made once for every test here.
class Search : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        client_ = new R2Client(peerClient());
        tree_ = new Tree(makeTree());
        bucket_ = new std::string(makeBucket(*client_, "search"));
        putObjects(*client_, *bucket_, tree_->keys, 8);
    }
    void TearDown() override { peerControl("DELETE", "/faults"); }

    struct Outcome {
        std::vector<std::string> found;  // in arrival order
        std::vector<SearchFailure> failures;
        SearchSummary summary;
        std::int64_t lastKeysSeen = 0;
    };

    static Outcome search(const std::string& prefix, const std::string& pattern,
                          SearchOptions options, std::stop_token stop = {},
                          const std::function<void()>& onBatch = {}) {
        Outcome outcome;
        std::mutex mutex;
        SearchHandlers handlers;
        handlers.onMatches = [&](std::vector<SearchMatch>& matches, const SearchProgress& p) {
            std::lock_guard lock(mutex);
            for (const SearchMatch& match : matches)
                outcome.found.push_back(match.object.key);
            EXPECT_GE(p.keysSeen, outcome.lastKeysSeen);
            outcome.lastKeysSeen = p.keysSeen;
            if (onBatch) onBatch();
        };
        handlers.onFailure = [&](const SearchFailure& failure) {
            std::lock_guard lock(mutex);
            outcome.failures.push_back(failure);
        };
        outcome.summary = searchObjects(*client_, *bucket_, prefix, NameMatcher(pattern), handlers,
                                        stop, options);
        return outcome;
    }

    static inline R2Client* client_ = nullptr;
    static inline Tree* tree_ = nullptr;
    static inline std::string* bucket_ = nullptr;
};

std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

TEST_F(Search, FindsEveryMatchAtEveryDepthExactlyOnce) {
    // Small pages, so that ranges are cut while they are listed; one listing at a time; and
    // each folder listed on its own (the whole top level in one page, 35 folders for 8 or 6
    // listings in flight), with flat/ cut as it is listed.
    for (SearchOptions options : {SearchOptions{8, 20}, SearchOptions{3, 7}, SearchOptions{1, 1000},
                                  SearchOptions{8, 50}, SearchOptions{6, 1000}}) {
        SCOPED_TRACE(::testing::Message()
                     << options.concurrency << " at a time, pages of " << options.maxKeys);
        Outcome outcome = search("", "match", options);
        EXPECT_EQ(sorted(outcome.found), tree_->expected);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_EQ(outcome.summary.progress.keysSeen, static_cast<std::int64_t>(tree_->keys.size()))
            << "every key looked at once";
        EXPECT_EQ(outcome.summary.progress.found,
                  static_cast<std::int64_t>(tree_->expected.size()));
    }
}

TEST_F(Search, BelowAPrefixAndWithAGlob) {
    Outcome below = search("a/b/", "match", {4, 2});
    EXPECT_EQ(sorted(below.found),
              (std::vector<std::string>{"a/b/Matching/", "a/b/c/match-deep.txt"}));

    // A prefix that ends inside a name still finds the folders that name starts.
    Outcome partial = search("a/b/Mat", "*ing", {4, 2});
    EXPECT_EQ(partial.found, std::vector<std::string>{"a/b/Matching/"});

    Outcome glob = search("", "match?.txt", {8, 20});
    EXPECT_EQ(glob.found, std::vector<std::string>{"ctl/match\x01.txt"});
    Outcome flat = search("flat/", "MATCH*", {8, 10});
    EXPECT_EQ(sorted(flat.found),
              (std::vector<std::string>{"flat/match00005", "flat/match00102", "flat/match00199",
                                        "flat/match00296", "flat/match00393"}));
    EXPECT_EQ(flat.summary.progress.keysSeen, 400);
}

TEST_F(Search, AFailingRangeIsReportedAndTheRestStillFound) {
    // Pages large enough for the whole top level (36 folders). With 4 listings in flight the
    // key space is cut into 16 ranges at every 36/16th folder, and the range after f09 up to
    // f11 fails; with 8, each folder is listed on its own, and f10/ fails. Every attempt of
    // those listings fails.
    struct Case {
        SearchOptions options;
        const char* fault;
        std::string failedFrom;
        std::vector<std::string> lost;
    };
    for (const Case& c : {Case{{4, 100}, R"("query":"start-after=f09")", "f09", {"f09/", "f10/"}},
                          Case{{8, 100}, R"("query":"prefix=f10/")", "f10/", {"f10/"}}}) {
        SCOPED_TRACE(c.fault);
        peerControl("POST", "/faults",
                    std::string(R"({"method":"GET",)") + c.fault +
                        R"(,"action":"status","status":500,"count":1000})");
        Outcome outcome = search("", "match", c.options);
        peerControl("DELETE", "/faults");
        ASSERT_FALSE(outcome.failures.empty());
        EXPECT_EQ(outcome.summary.failures, static_cast<int>(outcome.failures.size()));
        auto inFailedRange = [&](const std::string& key) {
            for (const SearchFailure& failure : outcome.failures) {
                if (failure.folder && !key.starts_with(*failure.folder)) continue;
                if (key > failure.after && (!failure.upTo || key <= *failure.upTo)) return true;
            }
            return false;
        };
        EXPECT_TRUE(inFailedRange("f10/match-10.bin"));
        for (const SearchFailure& failure : outcome.failures) {
            EXPECT_TRUE(failure.after.starts_with(c.failedFrom) || failure.folder == c.failedFrom)
                << failure.after;
            try {
                std::rethrow_exception(failure.error);
            } catch (const R2Error& e) {
                EXPECT_EQ(e.status(), 500);
            } catch (...) {
                ADD_FAILURE() << "not an R2Error";
            }
        }
        std::vector<std::string> rest, lost;
        for (const std::string& key : tree_->expected) {
            (inFailedRange(key) ? lost : rest).push_back(key);
        }
        for (const std::string& key : lost) {
            EXPECT_TRUE(std::any_of(c.lost.begin(), c.lost.end(),
                                    [&](const std::string& f) { return key.starts_with(f); }))
                << key << " is lost";
        }
        EXPECT_EQ(lost.size(), c.lost.size()) << "one match in each failed folder";
        EXPECT_EQ(sorted(outcome.found), rest);
    }
}

TEST_F(Search, StopEndsEveryListingPromptly) {
    // Every range listing is held for ten seconds; the level listing is not.
    peerControl(
        "POST", "/faults",
        R"({"method":"GET","query":"start-after","action":"delay","ms":10000,"count":1000})");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    bool cancelled = false;
    Outcome outcome;
    try {
        outcome = search("", "match", {8, 20}, stop.get_token());
    } catch (const CancelledError&) {
        cancelled = true;
    }
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_TRUE(cancelled);
    // Far less than one held answer: the listings in flight were abandoned.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Search, ManyWorkersOnTinyPagesAgreeEveryTime) {
    // Workers cut ranges, queue them and finish all at once: the same result every round, and
    // a stop in the middle of it ends every round. A hang fails the test instead of blocking.
    std::vector<std::string> expected;
    for (const std::string& key : tree_->expected) {
        if (key.starts_with("flat/")) expected.push_back(key);
    }
    auto job = std::async(std::launch::async, [&] {
        for (int round = 0; round < 6; ++round) {
            Outcome outcome = search("flat/", "match", {16, 3});
            EXPECT_EQ(sorted(outcome.found), expected) << "round " << round;
            EXPECT_EQ(outcome.summary.progress.keysSeen, 400) << "round " << round;
            std::stop_source stop;
            int batches = 0;
            EXPECT_THROW(search("flat/", "match", {16, 3}, stop.get_token(),
                                [&] {
                                    if (++batches == 5) stop.request_stop();
                                }),
                         CancelledError);
        }
    });
    if (job.wait_for(std::chrono::seconds(240)) != std::future_status::ready) {
        ADD_FAILURE() << "the search hung";
        std::_Exit(1);
    }
    job.get();
}

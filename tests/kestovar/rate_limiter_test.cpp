// The token bucket behind the bandwidth limits, on a clock the test moves by hand.
#include "kestovar/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using kestovar::RateLimiter;
using namespace std::chrono_literals;

constexpr std::int64_t kChunk = 16 * 1024;

TEST(RateLimiter, WithoutRateEverythingGoesAtOnce) {
    RateLimiter limiter;
    const auto now = RateLimiter::Clock::now();
    EXPECT_EQ(limiter.grant(1 << 30, now), 1 << 30);
    EXPECT_TRUE(limiter.admit(1 << 30, now));
    EXPECT_EQ(limiter.wait(now), 0ns);
}

// Over a long stretch the bytes that go out follow the rate, whatever size is asked for each
// time; a consumer that takes more than is in the bucket (admit) repays its debt first.
TEST(RateLimiter, LongRunAverageFollowsTheRate) {
    struct Case {
        std::int64_t rate;
        std::int64_t request;
        bool admit;
    };
    for (const Case c : {Case{1'000'000, 16 * 1024, false}, Case{1'000'000, 512 * 1024, false},
                         Case{10'000'000, 100, false}, Case{1'000'000, 16 * 1024, true},
                         Case{1'000'000, 512 * 1024, true}, Case{100'000, 300 * 1024, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " B/s, " << c.request << " B, admit " << c.admit);
        RateLimiter limiter;
        limiter.setRate(c.rate);
        auto now = RateLimiter::Clock::now() + 1ms;
        const auto end = now + 20s;
        std::int64_t moved = 0;
        while (now < end) {
            // Takes whatever the bucket gives at this moment, then waits as told.
            for (;;) {
                std::int64_t taken = 0;
                if (c.admit) {
                    if (limiter.admit(c.request, now)) taken = c.request;
                } else {
                    taken = limiter.grant(c.request, now);
                }
                if (taken == 0) break;
                moved += taken;
            }
            const auto wait = limiter.wait(now);
            now += wait > 0ns ? wait : std::chrono::nanoseconds(100us);
        }
        const double expected = static_cast<double>(c.rate) * 20;
        EXPECT_NEAR(static_cast<double>(moved), expected, expected * 0.01 + c.request + kChunk);
    }
}

TEST(RateLimiter, EmptyBucketRefusesAndSaysHowLongToWait) {
    RateLimiter limiter;
    limiter.setRate(1'000'000);
    const auto now = RateLimiter::Clock::now() + 1ms;
    // The bucket starts with 50 ms worth of bytes.
    EXPECT_EQ(limiter.grant(1'000'000, now), 50'000);
    EXPECT_EQ(limiter.grant(1, now), 0);
    EXPECT_FALSE(limiter.admit(1, now));
    // A chunk of 16 KiB takes 16.4 ms at 1 MB/s; less than a chunk is not handed out.
    EXPECT_NEAR(std::chrono::duration<double>(limiter.wait(now)).count(), 0.016384, 1e-6);
    EXPECT_EQ(limiter.grant(kChunk, now + 10ms), 0);
    EXPECT_EQ(limiter.grant(kChunk, now + 17ms), kChunk);
    // Debt from admit() is repaid before anything else goes.
    EXPECT_TRUE(limiter.admit(1, now + 100ms));  // the bucket holds 50 ms again
    EXPECT_TRUE(limiter.admit(1'000'000, now + 100ms));
    EXPECT_FALSE(limiter.admit(1, now + 900ms));
    EXPECT_GT(limiter.wait(now + 900ms), 90ms);
}

TEST(RateLimiter, ChangingTheRateTakesEffectAtOnce) {
    RateLimiter limiter;
    limiter.setRate(100'000);
    EXPECT_GT(limiter.grant(1 << 20), 0);
    EXPECT_EQ(limiter.grant(1 << 20), 0);
    limiter.setRate(0);  // lifted: a waiting transfer may go on
    EXPECT_EQ(limiter.wait(), 0ns);
    EXPECT_EQ(limiter.grant(1 << 20), 1 << 20);
    limiter.setRate(50'000);  // set again: a fresh bucket of at most one chunk's worth
    EXPECT_EQ(limiter.grant(1 << 20), kChunk);
    EXPECT_EQ(limiter.rate(), 50'000);
}

// Many threads drawing from one bucket never get more than it allows together.
TEST(RateLimiter, SharedByManyThreads) {
    RateLimiter limiter;
    limiter.setRate(2'000'000);
    std::atomic<std::int64_t> moved{0};
    const auto start = RateLimiter::Clock::now();
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                while (RateLimiter::Clock::now() - start < 500ms) {
                    moved += limiter.grant(64 * 1024);
                    std::this_thread::yield();
                }
            });
        }
    }
    const double seconds = std::chrono::duration<double>(RateLimiter::Clock::now() - start).count();
    EXPECT_LE(static_cast<double>(moved.load()), 2'000'000 * seconds + 100'000 + 64 * 1024);
    EXPECT_GT(moved.load(), 0);
}

}  // namespace

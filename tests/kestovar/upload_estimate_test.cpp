/*
 * Tests UploadEstimate, which reports how many bytes of a multipart upload count as sent: finished
 * parts are confirmed in full, and parts still in flight earn a time-based credit capped by what
 * they have sent. start, sent, finish and restart are keyed by part number, and credit and
 * estimate are evaluated at a caller-supplied instant, so the tests drive time from a fixed origin
 * instead of the clock.
 */
#include "kestovar/upload_estimate.hpp"

#include <gtest/gtest.h>

using namespace kestovar;
using namespace std::chrono_literals;

namespace {
const UploadEstimate::Instant t0{};
}

TEST(UploadEstimate, FreshEstimateReportsZero) {
    UploadEstimate e(100);
    EXPECT_EQ(e.estimate(t0), 0);
    EXPECT_EQ(e.estimate(t0 + 1000s), 0);
}

TEST(UploadEstimate, CreditBeforeAnyPartFinished) {
    UploadEstimate e(100'000'000);
    e.start(1, 10'485'760, t0);
    e.sent(1, 10'485'760);
    // 10 MiB at 512 KiB/s takes 20 s: after 20 s half the part is credited.
    EXPECT_EQ(e.credit(t0 + 20s), 5'242'880);
    EXPECT_EQ(e.credit(t0 + 1000s), 9'961'472);  // 95 %, truncated
    e.sent(1, 1'000);
    // The second sent call replaces the part's count instead of adding to it, so 1,000 bytes caps
    // the credit that was 5,242,880 a moment earlier.
    EXPECT_EQ(e.credit(t0 + 20s), 1'000) << "never more than was sent";
    EXPECT_EQ(e.credit(t0 - 5s), 0) << "a clock set back counts as no time";
}

TEST(UploadEstimate, CreditAfterAPartFinishedUsesItsPace) {
    UploadEstimate e(10'000'000);
    e.start(1, 1'000'000, t0);
    e.finish(1, t0 + 2s);
    EXPECT_EQ(e.confirmed, 1'000'000);
    EXPECT_EQ(e.confirmedBytesTimed, 1'000'000);
    EXPECT_DOUBLE_EQ(e.confirmedSeconds, 2.0);
    const auto t = t0 + 100s;
    e.start(2, 2'000'000, t);
    e.sent(2, 2'000'000);
    // The finished part set a pace of 1,000,000 bytes in 2 s, so 2 s into part 2 credits
    // 1,000,000.
    EXPECT_EQ(e.credit(t + 2s), 1'000'000);
    // At 10 s the pace would give 5,000,000, but the credit stops at 95 % of the 2,000,000-byte
    // part.
    EXPECT_EQ(e.credit(t + 10s), 1'900'000);
    // Estimate is the 1,000,000 confirmed bytes plus the 1,900,000 credited.
    EXPECT_EQ(e.estimate(t + 10s), 2'900'000);
}

TEST(UploadEstimate, RestartWithdrawsTheFailedPartsCredit) {
    UploadEstimate e(1'000);
    e.start(1, 1'000, t0);
    e.sent(1, 600);
    EXPECT_EQ(e.estimate(t0 + 1s), 600);
    e.restart(1, t0 + 1s);
    EXPECT_EQ(e.floor, 0);
    EXPECT_EQ(e.estimate(t0 + 1s), 0);
    EXPECT_EQ(e.inFlight.at(1).sent, 0);
}

TEST(UploadEstimate, EventsForUnknownPartsChangeNothing) {
    UploadEstimate e(1'000);
    e.start(1, 1'000, t0);
    e.sent(1, 500);
    std::int64_t before = e.estimate(t0 + 10s);
    e.sent(7, 900);
    e.finish(7, t0 + 10s);
    e.restart(7, t0 + 10s);
    EXPECT_EQ(e.confirmed, 0);
    // Unknown part numbers neither add confirmed bytes nor lower the estimate.
    EXPECT_GE(e.estimate(t0 + 10s), before);
    EXPECT_EQ(e.inFlight.size(), 1u);
}

TEST(UploadEstimate, ZeroLengthUploadReportsZero) {
    UploadEstimate e(0);
    e.start(1, 0, t0);
    EXPECT_EQ(e.estimate(t0), 0);
    EXPECT_EQ(e.estimate(t0 + 5s), 0);
    e.finish(1, t0 + 5s);
    EXPECT_EQ(e.estimate(t0 + 5s), 0);
}

TEST(UploadEstimate, AllPartsFinishedReportsTotalAndStaysMonotone) {
    UploadEstimate e(30);
    e.start(1, 10, t0);
    e.start(2, 10, t0);
    e.start(3, 10, t0);
    std::int64_t last = 0;
    // Each part is sent fully before it finishes, and the estimate must never drop across the
    // switch from credit to confirmed.
    for (int part = 1; part <= 3; ++part) {
        e.sent(part, 10);
        std::int64_t now = e.estimate(t0 + std::chrono::seconds(part));
        EXPECT_GE(now, last);
        last = now;
        e.finish(part, t0 + std::chrono::seconds(part));
    }
    EXPECT_EQ(e.estimate(t0 + 4s), 30);
    EXPECT_TRUE(e.inFlight.empty());
}

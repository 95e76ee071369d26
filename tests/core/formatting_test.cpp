/*
 * Checks the shared formatting helpers against tables of inputs: byte counts in decimal units,
 * durations, a transfer rate averaged over a sliding window of samples, and content types picked
 * from a file name.
 */
#include "shared/formatting.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "shared/content_type.hpp"
#include "shared/transfer_rate.hpp"

using namespace vandrel;
using namespace std::chrono_literals;

TEST(Formatting, ByteCounts) {
    // Units step by 1000 and keep three significant digits: 12,345,678 shows as 12.3 MB, and
    // 999,500 rounds to 1000 KB, so it moves up to 1 MB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {512, "512 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {512'000, "512 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {12'345'678, "12.3 MB"},
        {1'000'000, "1 MB"},
        {1'234'567'890, "1.23 GB"},
        {5'000'000'000'000, "5 TB"},
        {-2'000, "-2 KB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

// 3599.6 is below an hour, so minutes are used and it rounds to 60m rather than 1h; NaN gets the
// 1s floor, and 1e300 comes out at about 10^12 seconds.
TEST(Formatting, Durations) {
    // Rounded to whole seconds, at least one; the unit is chosen from the unrounded figure.
    const std::pair<double, const char*> cases[] = {
        {0.4, "1s"},          {0, "1s"},
        {-5, "1s"},           {0.5, "1s"},
        {1.5, "2s"},          {42, "42s"},
        {59.4, "59s"},        {59.5, "60s"},
        {59.99, "60s"},       {60, "1m"},
        {61, "1m 1s"},        {200, "3m 20s"},
        {3599.6, "60m"},      {3600, "1h"},
        {3900, "1h 5m"},      {90061, "25h 1m"},
        {std::nan(""), "1s"}, {1e300, "277777777h 46m"},
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

// Each record gives a running byte total at a time, and the speed is the change in that total over
// the kept span, so at t0+10s it is (30,000 - 2,000) / 8 = 3,500.
TEST(TransferRate, AveragesOverTheLastEightSecondsOnceTwoSecondsExist) {
    TransferRate rate;
    const auto t0 = std::chrono::steady_clock::time_point{};
    rate.record(0, t0);
    rate.record(1'000, t0 + 1s);
    EXPECT_EQ(rate.speed(), 0) << "under two seconds of history";
    EXPECT_FALSE(rate.remaining(1'000, 10'000));
    rate.record(2'000, t0 + 2s);
    EXPECT_DOUBLE_EQ(rate.speed(), 1'000);
    EXPECT_DOUBLE_EQ(*rate.remaining(2'000, 10'000), 8);
    rate.record(30'000, t0 + 10s);  // the sample at t0 falls out; t0+2s is the oldest kept
    EXPECT_DOUBLE_EQ(rate.speed(), 28'000.0 / 8);
    rate.record(25'000, t0 + 11s);  // one second of history left: the speed stands
    EXPECT_DOUBLE_EQ(rate.speed(), 28'000.0 / 8);
    rate.record(20'000, t0 + 12s);  // an upload figure that dropped after a restart
    EXPECT_DOUBLE_EQ(rate.speed(), -5'000);
    EXPECT_FALSE(rate.remaining(20'000, 40'000));
    rate.reset();
    EXPECT_EQ(rate.speed(), 0);
}

TEST(ContentType, ByFileName) {
    EXPECT_EQ(contentTypeFor("photo.JPG"), "image/jpeg");
    EXPECT_EQ(contentTypeFor("dir/page.html"), "text/html");
    EXPECT_EQ(contentTypeFor("notes.txt"), "text/plain");
    EXPECT_FALSE(contentTypeFor("no-extension").has_value());
    EXPECT_FALSE(contentTypeFor("data.unknownext123").has_value());
}

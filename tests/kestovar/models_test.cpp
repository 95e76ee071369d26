/*
 * Checks the model helpers: case-sensitive jurisdiction parsing that round-trips each value,
 * per-jurisdiction host names, clamping of transfer options, strict 64-bit parsing that returns 0
 * on bad text, and how R2Error describes and compares itself.
 */
#include "kestovar/models.hpp"

#include <gtest/gtest.h>

#include "kestovar/r2_error.hpp"

using namespace kestovar;

TEST(Models, JurisdictionsAndHosts) {
    EXPECT_EQ(jurisdictionFromRawValue("eu"), R2Jurisdiction::eu);
    EXPECT_EQ(jurisdictionFromRawValue("default"), R2Jurisdiction::default_);
    EXPECT_EQ(jurisdictionFromRawValue("fedramp"), R2Jurisdiction::fedramp);
    // Parsing is case-sensitive, and empty text gives no value.
    EXPECT_FALSE(jurisdictionFromRawValue("EU").has_value());
    EXPECT_FALSE(jurisdictionFromRawValue("").has_value());
    // Each value in kAllJurisdictions round-trips through rawValue.
    for (R2Jurisdiction j : kAllJurisdictions)
        EXPECT_EQ(jurisdictionFromRawValue(rawValue(j)), j);

    R2Credentials c{"abc", "key", "secret", R2Jurisdiction::eu};
    EXPECT_EQ(c.host(), "abc.eu.r2.cloudflarestorage.com");
    c.jurisdiction = R2Jurisdiction::default_;
    // The default jurisdiction adds no label to the host.
    EXPECT_EQ(c.host(), "abc.r2.cloudflarestorage.com");
    c.jurisdiction = R2Jurisdiction::fedramp;
    EXPECT_EQ(c.host(), "abc.fedramp.r2.cloudflarestorage.com");
}

TEST(Models, TransferOptionsClamp) {
    // Concurrency 0 is raised to 1 and a 1,000,000-byte part to 5,242,880; values above the
    // minimums are kept as given.
    TransferOptions low(0, 1'000'000);
    EXPECT_EQ(low.partConcurrency, 1);
    EXPECT_EQ(low.partSize, 5'242'880);
    TransferOptions high(8, 64LL << 20);
    EXPECT_EQ(high.partConcurrency, 8);
    EXPECT_EQ(high.partSize, 64LL << 20);
}

TEST(Models, ParseInt64) {
    EXPECT_EQ(parseInt64("12"), 12);
    EXPECT_EQ(parseInt64("+7"), 7);
    EXPECT_EQ(parseInt64("-5"), -5);
    EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);
    // Failure returns 0: whitespace, hex prefixes, bare or doubled signs, and one past INT64_MAX
    // are all rejected.
    for (const char* bad :
         {"", "12a", "-", "+", " 1", "1 ", "9223372036854775808", "0x10", "--1"}) {
        EXPECT_EQ(parseInt64(bad), 0) << bad;
    }
}

TEST(R2Error, DescriptionsAndCodes) {
    EXPECT_EQ(R2Error::service(404, "NotFound", "").errorDescription(), "NotFound (HTTP 404)");
    // Empty messages show the HTTP status; non-empty ones follow the code after a colon.
    EXPECT_EQ(R2Error::service(404, "NotFound", "gone").errorDescription(), "NotFound: gone");
    EXPECT_EQ(R2Error::service(404, "NoSuchKey", "The object does not exist").errorDescription(),
              "NoSuchKey: The object does not exist");
    EXPECT_EQ(R2Error::http(502).errorDescription(), "HTTP 502");
    EXPECT_FALSE(R2Error::http(502).code().has_value());
    EXPECT_EQ(R2Error::service(403, "AccessDenied", "").code(), "AccessDenied");
    EXPECT_EQ(R2Error::invalidResponse("Not an HTTP response").errorDescription(),
              "Unexpected response: Not an HTTP response");
    EXPECT_STREQ(R2Error::http(500).what(), "HTTP 500");
    EXPECT_EQ(R2Error::http(500), R2Error::http(500));
    EXPECT_FALSE(R2Error::http(500) == R2Error::http(501));
    // Equality compares the message too.
    EXPECT_FALSE(R2Error::service(500, "X", "") == R2Error::service(500, "X", "m"));
}

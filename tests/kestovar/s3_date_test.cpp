#include "kestovar/s3_date.hpp"

#include <gtest/gtest.h>

using namespace kestovar;

TEST(S3Date, ParsesTheThreeForms) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: no date
    };
    const Case cases[] = {
        {"2024-05-01T12:34:56.789Z", "2024-05-01T12:34:56.789Z"},
        {"2024-05-01T12:34:56Z", "2024-05-01T12:34:56.000Z"},
        {"Wed, 01 May 2024 12:34:56 GMT", "2024-05-01T12:34:56.000Z"},
        {"2024-05-01T12:34:56.5+0200", "2024-05-01T10:34:56.500Z"},
        {"2024-05-01T12:34:56-01:30", "2024-05-01T14:04:56.000Z"},
        {"2024-02-29T00:00:00.000Z", "2024-02-29T00:00:00.000Z"},
        {"", nullptr},
        {"yesterday", nullptr},
        {"2023-02-29T00:00:00Z", nullptr},
        {"2024-05-01T12:34:56", nullptr},
        {"2024-05-01T12:34:56.Z", nullptr},
        {"2024-05-01T12:34:56Zjunk", nullptr},
        {"Wed, 01 Foo 2024 12:34:56 GMT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = S3Date::parse(std::string_view(c.text));
        if (c.expected) {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(S3Date::formatISO8601(*date), c.expected);
        } else {
            EXPECT_FALSE(date.has_value());
        }
    }
    EXPECT_FALSE(S3Date::parse(std::nullopt).has_value());
}

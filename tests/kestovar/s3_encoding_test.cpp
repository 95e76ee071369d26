#include "kestovar/s3_encoding.hpp"

#include <gtest/gtest.h>

using namespace kestovar;

TEST(S3Encoding, Encode) {
    EXPECT_EQ(S3Encoding::encode("a b/c+d~é.txt", true), "a%20b/c%2Bd~%C3%A9.txt");
    EXPECT_EQ(S3Encoding::encode("a b/c+d~é.txt", false), "a%20b%2Fc%2Bd~%C3%A9.txt");
    EXPECT_EQ(S3Encoding::encode("AZaz09-_.~", false), "AZaz09-_.~");
    EXPECT_EQ(S3Encoding::encode("%&=?#*", true), "%25%26%3D%3F%23%2A");
    EXPECT_EQ(S3Encoding::encode(std::string("\x00\x7f", 2), true), "%00%7F");
}

TEST(S3Encoding, Path) {
    EXPECT_EQ(S3Encoding::path("photos", "2024/x y.jpg"), "/photos/2024/x%20y.jpg");
    EXPECT_EQ(S3Encoding::path("photos", ""), "/photos");
    EXPECT_EQ(S3Encoding::path("photos", std::nullopt), "/photos");
    EXPECT_EQ(S3Encoding::path(std::nullopt, "ignored"), "/");
    EXPECT_EQ(S3Encoding::path("b", "dir/"), "/b/dir/");
}

TEST(S3Encoding, CanonicalQuery) {
    EXPECT_EQ(
        S3Encoding::canonicalQuery({{"prefix", "a/b"}, {"list-type", "2"}, {"max-keys", "1000"}}),
        "list-type=2&max-keys=1000&prefix=a%2Fb");
    EXPECT_EQ(S3Encoding::canonicalQuery({{"delete", ""}}), "delete=");
    EXPECT_EQ(S3Encoding::canonicalQuery({}), "");
    // Same name: ordered by encoded value; "%" (0x25) sorts before letters.
    EXPECT_EQ(S3Encoding::canonicalQuery({{"k", "b"}, {"k", "a b"}, {"k", "A"}}),
              "k=A&k=a%20b&k=b");
    // Sorted by encoded bytes: upper case before lower case.
    EXPECT_EQ(S3Encoding::canonicalQuery({{"b", "1"}, {"X-Amz", "2"}, {"a", "3"}}),
              "X-Amz=2&a=3&b=1");
}

TEST(S3Encoding, UrlDecode) {
    const std::pair<const char*, std::string> cases[] = {
        {"plain/key.txt", "plain/key.txt"},
        {"a+b", "a b"},
        {"a%2Bb%20c", "a+b c"},
        {"%01%0d%0A", "\x01\r\n"},
        {"%C3%A9t%c3%a9", "\xC3\xA9t\xC3\xA9"},
        {"100%25", "100%"},
        {"", ""},
    };
    for (const auto& [encoded, decoded] : cases) {
        EXPECT_EQ(S3Encoding::urlDecode(encoded), decoded) << encoded;
    }
    for (const char* bad : {"%", "a%2", "%G0", "%0g", "%%41"}) {
        EXPECT_FALSE(S3Encoding::urlDecode(bad)) << bad;
    }
}

/*
 * Checks the crypto helpers (HMAC-SHA256, MD5, hex and base64) against published vectors,
 * including empty input and base64 padding for one-, two- and three-byte inputs.
 */
#include "kestovar/crypto.hpp"

#include <gtest/gtest.h>

using namespace kestovar::crypto;

TEST(Crypto, KnownDigestsAndEncodings) {
    // RFC 4231 test case 2 and RFC 1321 / RFC 4648 vectors.
    EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64(md5("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
    // The explicit length 3 keeps the leading NUL byte, which a plain literal would stop at.
    EXPECT_EQ(hex(std::string("\x00\xff\x10", 3)), "00ff10");
}

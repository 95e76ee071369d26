#include "kestovar/sigv4_signer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace kestovar;
using namespace std::chrono;

namespace {

Date at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
    return Date(sys_days(year(y) / month(m) / day(d))) + hours(hh) + minutes(mm) + seconds(ss) +
           milliseconds(ms);
}

// The identity of AWS's published Signature Version 4 examples for S3.
SigV4Signer awsExampleSigner() {
    return SigV4Signer{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                       "us-east-1", "s3"};
}

std::string signatureOf(const HeaderMap& headers) {
    const std::string& auth = headers.at("Authorization");
    return auth.substr(auth.find("Signature=") + 10);
}

std::string signedHeadersOf(const HeaderMap& headers) {
    const std::string& auth = headers.at("Authorization");
    auto start = auth.find("SignedHeaders=") + 14;
    return auth.substr(start, auth.find(',', start) - start);
}

}  // namespace

TEST(SigV4Signer, ReproducesAwsPublishedHeaderExamples) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        QueryItems query;
        HeaderMap headers;
        std::string payloadHash;
        const char* signedHeaders;
        const char* signature;
    };
    const std::string welcomeHash = SigV4Signer::sha256Hex("Welcome to Amazon S3.");
    const Case cases[] = {
        {"GET object with range",
         "GET",
         "/test.txt",
         {},
         {{"Range", "bytes=0-9"}},
         SigV4Signer::emptyPayloadHash(),
         "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT object",
         "PUT",
         "/test%24file.text",
         {},
         {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
         welcomeHash,
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"GET bucket lifecycle",
         "GET",
         "/",
         {{"lifecycle", ""}},
         {},
         SigV4Signer::emptyPayloadHash(),
         "host;x-amz-content-sha256;x-amz-date",
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"list objects",
         "GET",
         "/",
         {{"prefix", "J"}, {"max-keys", "2"}},
         {},
         SigV4Signer::emptyPayloadHash(),
         "host;x-amz-content-sha256;x-amz-date",
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderMap out =
            awsExampleSigner().signedHeaders(c.method, "examplebucket.s3.amazonaws.com", c.path,
                                             c.query, c.headers, c.payloadHash, at(2013, 5, 24));
        EXPECT_EQ(signedHeadersOf(out), c.signedHeaders);
        EXPECT_EQ(signatureOf(out), c.signature);
        EXPECT_EQ(out.at("x-amz-date"), "20130524T000000Z");
        EXPECT_EQ(out.at("x-amz-content-sha256"), c.payloadHash);
        EXPECT_TRUE(out.at("Authorization")
                        .starts_with("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/"
                                     "us-east-1/s3/aws4_request, SignedHeaders="));
        EXPECT_EQ(out.count("host"), 0u) << "the transport supplies Host from the URL";
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(out.at(name), value);
    }
}

TEST(SigV4Signer, ReproducesAwsPublishedPresignedExample) {
    std::string query = awsExampleSigner().presignedQuery("GET", "examplebucket.s3.amazonaws.com",
                                                          "/test.txt", {}, 86400, at(2013, 5, 24));
    EXPECT_EQ(query,
              "X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4Signer, NormalisesHeaderValuesOnlyForSigning) {
    SigV4Signer signer{"AK", "secret", "auto", "s3"};
    const Date date = at(2024, 1, 2, 3, 4, 5);
    HeaderMap messy = signer.signedHeaders("PUT", "h", "/b/k", {},
                                           {{"Content-Type", "  text/plain   charset=utf-8  "}},
                                           SigV4Signer::emptyPayloadHash(), date);
    HeaderMap tidy =
        signer.signedHeaders("PUT", "h", "/b/k", {}, {{"content-type", "text/plain charset=utf-8"}},
                             SigV4Signer::emptyPayloadHash(), date);
    EXPECT_EQ(signatureOf(messy), signatureOf(tidy));
    EXPECT_EQ(messy.at("Content-Type"), "  text/plain   charset=utf-8  ");
    EXPECT_EQ(signedHeadersOf(messy), "content-type;host;x-amz-content-sha256;x-amz-date");
}

TEST(SigV4Signer, RealHostAndFixedHeadersWinOverCallerEntries) {
    SigV4Signer signer{"AK", "secret", "auto", "s3"};
    const Date date = at(2024, 1, 2);
    HeaderMap plain = signer.signedHeaders("GET", "real.host", "/", {}, {}, "hash", date);
    HeaderMap spoofed = signer.signedHeaders(
        "GET", "real.host", "/", {},
        {{"host", "evil.host"}, {"x-amz-date", "19990101T000000Z"}, {"x-amz-content-sha256", "x"}},
        "hash", date);
    EXPECT_EQ(signatureOf(plain), signatureOf(spoofed));
    EXPECT_EQ(spoofed.at("x-amz-date"), "20240102T000000Z");
    EXPECT_EQ(spoofed.at("x-amz-content-sha256"), "hash");
}

TEST(SigV4Signer, PresignedQueryLayout) {
    SigV4Signer signer{"AK", "secret", "auto", "s3"};
    std::string query = signer.presignedQuery("GET", "acct.r2.cloudflarestorage.com",
                                              "/b/a%20b.txt", {}, 3600, at(2024, 1, 2));
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string item = query.substr(start, end - start);
        names.push_back(item.substr(0, item.find('=')));
        start = end + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date",
                                               "X-Amz-Expires", "X-Amz-SignedHeaders",
                                               "X-Amz-Signature"}));
    EXPECT_NE(query.find("X-Amz-SignedHeaders=host&"), std::string::npos);
    EXPECT_NE(query.find("X-Amz-Credential=AK%2F20240102%2Fauto%2Fs3%2Faws4_request"),
              std::string::npos);
}

TEST(Stamp, RendersUtcRegardlessOfLocalZoneAndDropsFraction) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    Stamp stamp(at(2024, 1, 2, 3, 4, 5, 900));
    EXPECT_EQ(stamp.date, "20240102");
    EXPECT_EQ(stamp.amzDate, "20240102T030405Z");
    Stamp early(at(999, 3, 4, 23, 59, 59));
    EXPECT_EQ(early.amzDate, "09990304T235959Z");
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(SigV4Signer, PayloadHashes) {
    EXPECT_EQ(SigV4Signer::emptyPayloadHash(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SigV4Signer::sha256Hex("Welcome to Amazon S3."),
              "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
    EXPECT_EQ(SigV4Signer::unsignedPayload, "UNSIGNED-PAYLOAD");
}

/*
 * Tests the client's object-level calls against a scripted HTTP session that records each request
 * and replays queued or computed answers. Each test drives the client and then inspects the
 * recorded method, URL, headers, body and signed-header list, or checks which R2Error the client
 * throws for a given answer. The fixture pins the client's clock, so any signature or presigned
 * query can be recomputed with the client's own signer and compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kestovar/crypto.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/s3_date.hpp"
#include "kestovar/xml_element.hpp"
#include "scripted_session.hpp"

using namespace kestovar;
using vandrel::testing::RecordedRequest;
using vandrel::testing::ScriptedAnswer;
using vandrel::testing::ScriptedSession;

namespace {

// The clock value handed to the client, so every signing date is this one fixed instant rather
// than the wall time.
const Date kFixedNow =
    Date(std::chrono::sys_days(std::chrono::year(2024) / 1 / 2)) + std::chrono::hours(3);

struct ObjectsFixture : ::testing::Test {
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    // The lambda replaces the client's clock, which makes the Authorization headers and presigned
    // queries reproducible across runs.
    R2Client client{R2Credentials{"acct", "AKID", "SECRET", R2Jurisdiction::default_}, session,
                    TransferOptions(4, 8 << 20), [] { return kFixedNow; }};

    // Copies the i-th recorded request. at() throws when fewer requests were made, so a missing
    // request fails the test instead of reading past the end.
    RecordedRequest sent(std::size_t i) const { return session->requests().at(i); }
    // Returns the semicolon list that sits between SignedHeaders= and the next comma in the
    // Authorization header. The 14 is the length of SignedHeaders=, so start points just past the
    // equals sign.
    static std::string signedHeaders(const RecordedRequest& r) {
        std::string auth = r.request.header("Authorization").value_or("");
        auto start = auth.find("SignedHeaders=") + 14;
        return auth.substr(start, auth.find(',', start) - start);
    }
};

// The endpoint that the default jurisdiction yields for the fixture's account ID. Every expected
// URL in this file is built on it.
const std::string kBase = "https://acct.r2.cloudflarestorage.com";

}  // namespace

TEST_F(ObjectsFixture, RequestShapes) {
    client.createBucket("new");
    client.deleteBucket("old");
    // The space in the key must reach the URL as %20, while the slash stays a path separator.
    client.deleteObject("b", "dir/a b.txt");
    client.putObject("b", "k", "hello", std::nullopt);
    // Only an explicit content type adds a Content-Type header, and that header then joins the
    // signed list ahead of host.
    client.putObject("b", "k2", "hi", std::string("text/plain"));
    // A folder key gets a trailing slash if it lacks one, so this call and the next one send
    // identical requests.
    client.createFolder("b", "a/b");
    client.createFolder("b", "a/b/");

    struct Expected {
        const char* method;
        std::string url;
        std::string payloadHash;
        const char* signedHeaders;
        std::string body;
    };
    // Requests without a body carry the empty-payload hash. Requests with a body carry the SHA-256
    // of exactly those bytes.
    const std::string empty = SigV4Signer::emptyPayloadHash();
    const Expected expected[] = {
        {"PUT", kBase + "/new", empty, "host;x-amz-content-sha256;x-amz-date", ""},
        {"DELETE", kBase + "/old", empty, "host;x-amz-content-sha256;x-amz-date", ""},
        {"DELETE", kBase + "/b/dir/a%20b.txt", empty, "host;x-amz-content-sha256;x-amz-date", ""},
        {"PUT", kBase + "/b/k", SigV4Signer::sha256Hex("hello"),
         "host;x-amz-content-sha256;x-amz-date", "hello"},
        {"PUT", kBase + "/b/k2", SigV4Signer::sha256Hex("hi"),
         "content-type;host;x-amz-content-sha256;x-amz-date", "hi"},
        {"PUT", kBase + "/b/a/b/", empty, "host;x-amz-content-sha256;x-amz-date", ""},
        {"PUT", kBase + "/b/a/b/", empty, "host;x-amz-content-sha256;x-amz-date", ""},
    };
    // Checking the count first keeps the indexed loop below from asking for a request that was
    // never recorded.
    ASSERT_EQ(session->requests().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        RecordedRequest r = sent(i);
        EXPECT_EQ(r.request.method, expected[i].method);
        EXPECT_EQ(r.request.url, expected[i].url);
        EXPECT_EQ(r.request.header("x-amz-content-sha256"), expected[i].payloadHash);
        // The signed list holds lowercase header names, sorted and joined by semicolons.
        EXPECT_EQ(signedHeaders(r), expected[i].signedHeaders);
        EXPECT_EQ(r.body, expected[i].body);
    }
    EXPECT_FALSE(sent(3).request.header("Content-Type").has_value());
    EXPECT_EQ(sent(4).request.header("Content-Type"), "text/plain");
}

TEST_F(ObjectsFixture, HeadObjectReadsHeaders) {
    // Metadata headers are recognised whatever the case of their prefix. The name after the prefix
    // is lowercased in the map and an empty value is kept. The request id header is not metadata
    // and is left out.
    session->answer(200, "",
                    {{"Content-Length", "1234"},
                     {"Content-Type", "image/png"},
                     {"Last-Modified", "Wed, 01 May 2024 12:34:56 GMT"},
                     {"ETag", "\"e1\""},
                     {"X-Amz-Meta-Author", "Ann"},
                     {"x-amz-meta-Empty", ""},
                     {"x-amz-request-id", "r"}});
    R2ObjectHead head = client.headObject("b", "k");
    EXPECT_EQ(head.size, 1234);
    EXPECT_EQ(head.contentType, "image/png");
    // The HTTP-date form of Last-Modified must parse to the same instant as its ISO form.
    EXPECT_EQ(head.lastModified, S3Date::parse("2024-05-01T12:34:56Z"));
    EXPECT_EQ(head.etag, "\"e1\"");
    EXPECT_EQ(head.metadata,
              (std::map<std::string, std::string>{{"author", "Ann"}, {"empty", ""}}));
    EXPECT_EQ(sent(0).request.method, "HEAD");

    // A HEAD answer carries no body, so a 404 has to become NotFound with an empty message from
    // the status alone.
    session->answer(404);
    try {
        client.headObject("b", "missing");
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::service(404, "NotFound", ""));
    }
}

TEST_F(ObjectsFixture, CopySourceEncodingAndInBodyErrors) {
    session->answer(200, "<CopyObjectResult><ETag>\"x\"</ETag></CopyObjectResult>");
    // The copy source header is /bucket/key with the key percent-encoded and its slashes kept. The
    // header is also signed, as the signed list below shows.
    client.copyObject("dst", "dir/my file.txt", "new/name.txt", std::string("src"));
    EXPECT_EQ(sent(0).request.header("x-amz-copy-source"), "/src/dir/my%20file.txt");
    EXPECT_EQ(sent(0).request.url, kBase + "/dst/new/name.txt");
    EXPECT_EQ(signedHeaders(sent(0)), "host;x-amz-content-sha256;x-amz-copy-source;x-amz-date");

    session->answer(200, "<CopyObjectResult/>");
    // Without a source bucket, the destination bucket is used as the source. Every reserved
    // character in the key (+ & = : @ $ , ; ? #) is percent-encoded.
    client.copyObject("b", "a+b&c=d:e@f$g,h;i?j#k", "z");
    EXPECT_EQ(sent(1).request.header("x-amz-copy-source"),
              "/b/a%2Bb%26c%3Dd%3Ae%40f%24g%2Ch%3Bi%3Fj%23k");

    // A copy can fail under a 200 status. An Error document in the body still becomes a service
    // error, and that error carries the 200.
    session->answer(200, "<Error><Code>InternalError</Code><Message>oops</Message></Error>");
    try {
        client.copyObject("b", "x", "y");
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::service(200, "InternalError", "oops"));
    }
}

TEST_F(ObjectsFixture, OnlyACopyObjectResultConfirmsACopy) {
    // A move deletes its source only after a confirmed copy: whatever else a 200 carries
    // is a failure.
    for (const char* body : {"", "not xml <", "<Other/>", "<CopyObjectResult"}) {
        // The loop covers an empty body, unparsable text, a wrongly named root and an unclosed
        // tag. All must raise the same unconfirmed-copy error instead of passing as success.
        SCOPED_TRACE(body);
        session->answer(200, body);
        try {
            client.copyObject("b", "x", "y");
            ADD_FAILURE();
        } catch (const R2Error& e) {
            EXPECT_EQ(e, R2Error::invalidResponse("The copy was not confirmed"));
        }
    }
    // The root is matched by its local name, so a namespace prefix on CopyObjectResult still
    // confirms the copy.
    session->answer(200,
                    "<s3:CopyObjectResult xmlns:s3=\"x\"><ETag>e</ETag></s3:CopyObjectResult>");
    EXPECT_NO_THROW(client.copyObject("b", "x", "y"));
}

TEST_F(ObjectsFixture, DeleteObjectsKeepsLineEndsAndSendsWhatXMLCannotCarryAlone) {
    // "\r" raw in the body would reach the service as "\n", deleting another key.
    const std::vector<std::string> keys{
        "cc/x\r/obj",         "cc/x\n/obj", "tab\there",
        "bad\x01key",         "ok",         std::string("nul\0x!", 6),
        "nonchar\xEF\xBF\xBF"};
    // Single DELETEs answer 204, except the one whose URL holds nonchar, which is refused with
    // AccessDenied. The batched POST answers with an empty DeleteResult, meaning no key failed.
    session->respondWith([](const RecordedRequest& r) {
        if (r.request.method == "DELETE" && r.request.url.find("nonchar") != std::string::npos)
            return ScriptedAnswer{403, {}, "<Error><Code>AccessDenied</Code></Error>", nullptr};
        if (r.request.method == "DELETE") return ScriptedAnswer{204, {}, "", nullptr};
        return ScriptedAnswer{200, {}, "<DeleteResult/>", nullptr};
    });
    // Four requests go out. One batch carries the keys that XML can hold as character references.
    // Each of the other three keys gets its own DELETE: a control character other than tab, CR or
    // LF, a NUL, and the U+FFFF noncharacter, none of which XML 1.0 allows even as a reference.
    auto failures = client.deleteObjects("b", keys);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "nonchar\xEF\xBF\xBF");
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> single;
    std::string batch;
    for (const RecordedRequest& r : requests) {
        if (r.request.method == "DELETE")
            single.push_back(r.request.url.substr(kBase.size()));
        else
            batch = r.body;
    }
    // Keys sent alone are percent-encoded in the path, including the NUL as %00 and the ! as %21.
    EXPECT_EQ(single,
              (std::vector<std::string>{"/b/bad%01key", "/b/nul%00x%21", "/b/nonchar%EF%BF%BF"}));
    // CR, LF and tab are written as numeric character references. XML end-of-line handling would
    // turn a raw CR into LF, and normalisation would likewise alter a raw tab, so raw characters
    // would change the key.
    EXPECT_EQ(batch,
              "<Delete><Quiet>true</Quiet><Object><Key>cc/x&#13;/obj</Key></Object>"
              "<Object><Key>cc/x&#10;/obj</Key></Object><Object><Key>tab&#9;here</Key></Object>"
              "<Object><Key>ok</Key></Object></Delete>");
    // What the service reads back is the keys as they were.
    XMLElement parsed = XMLElement::parse(batch);
    // Parsing the batch back proves that the references round-trip to the original bytes.
    ASSERT_EQ(parsed.all("Object").size(), 4u);
    EXPECT_EQ(parsed.all("Object")[0]->childText("Key"), "cc/x\r/obj");
    EXPECT_EQ(parsed.all("Object")[2]->childText("Key"), "tab\there");

    // A batch that fails as a whole fails each of its keys; the rest is still reported.
    session = std::make_shared<ScriptedSession>();
    // The client's session can be swapped between calls, and later requests go to the new script.
    client.httpSession = session;
    // An unparsable answer to a batch fails every key in that batch, reported in key order.
    session->answer(200, "not xml");
    failures = client.deleteObjects("b", {"x", "y"});
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, "y");
}

TEST_F(ObjectsFixture, DeleteObjectsBatchesEscapesAndReportsFailures) {
    // An empty key list returns no failures and sends no request at all.
    EXPECT_TRUE(client.deleteObjects("b", {}).empty());
    EXPECT_TRUE(session->requests().empty());

    std::vector<std::string> keys;
    for (int i = 0; i < 2500; ++i)
        keys.push_back("k" + std::to_string(i));
    // The first key holds all five XML-special characters, to check entity escaping in the body.
    keys[0] = "a&b<c>\"d'e";
    // Three answers for three batches. The second batch reports two keys failed, and the third
    // reports an error that names no key.
    session->answer(200, "<DeleteResult/>");
    session->answer(
        200,
        "<DeleteResult><Error><Key>k1500</Key><Code>AccessDenied</Code></Error>"
        "<Error><Key>k1501</Key><Code>InternalError</Code><Message>busy</Message></Error>"
        "</DeleteResult>");
    session->answer(200, "<DeleteResult><Error><Code>X</Code></Error></DeleteResult>");
    auto failures = client.deleteObjects("b", keys);
    // Each failure pairs the key with the error's Message when it has one, otherwise with its
    // Code. An Error without a Key yields an empty key.
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{
                            {"k1500", "AccessDenied"}, {"k1501", "busy"}, {"", "X"}}));
    ASSERT_EQ(session->requests().size(), 3u);
    RecordedRequest first = sent(0);
    EXPECT_EQ(first.request.method, "POST");
    // The delete subresource is sent as delete with an empty value.
    EXPECT_EQ(first.request.url, kBase + "/b?delete=");
    EXPECT_TRUE(first.body.starts_with(
        "<Delete><Quiet>true</Quiet><Object><Key>a&amp;b&lt;c&gt;&quot;d&apos;e</Key></Object>"
        "<Object><Key>k1</Key></Object>"));
    EXPECT_TRUE(first.body.ends_with("<Object><Key>k999</Key></Object></Delete>"));
    // The batch body is also covered by a base64 MD5 in Content-MD5. Both that header and
    // Content-Type are signed.
    EXPECT_EQ(first.request.header("Content-MD5"), crypto::base64(crypto::md5(first.body)));
    EXPECT_EQ(first.request.header("Content-Type"), "application/xml");
    EXPECT_EQ(first.request.header("x-amz-content-sha256"), SigV4Signer::sha256Hex(first.body));
    EXPECT_EQ(signedHeaders(first),
              "content-md5;content-type;host;x-amz-content-sha256;x-amz-date");
    // Counts the occurrences of <Object>. Searching again from one past each hit finds every one
    // of them.
    auto count = [](const std::string& body) {
        std::size_t n = 0;
        for (auto p = body.find("<Object>"); p != std::string::npos;
             p = body.find("<Object>", p + 1))
            ++n;
        return n;
    };
    // The 2500 keys are split in order into 1000, 1000 and 500, so the second batch begins with
    // k1000.
    EXPECT_EQ(count(sent(0).body), 1000u);
    EXPECT_EQ(count(sent(1).body), 1000u);
    EXPECT_EQ(count(sent(2).body), 500u);
    EXPECT_TRUE(sent(1).body.find("<Key>k1000</Key>") != std::string::npos);
}

TEST_F(ObjectsFixture, PresignedURLClampsAndLaysOut) {
    // Extracts the X-Amz-Expires value from the link's query. The 14 is the length of
    // X-Amz-Expires=.
    auto expiresOf = [&](double expires) {
        std::string url = client.presignedURL("b", "dir/a b.txt", "GET", expires);
        auto start = url.find("X-Amz-Expires=") + 14;
        return url.substr(start, url.find('&', start) - start);
    };
    // Expiry is clamped to the range 1 to 604800 seconds, and fractions are truncated, so 3600.7
    // gives 3600. NaN falls to the minimum.
    EXPECT_EQ(expiresOf(0), "1");
    EXPECT_EQ(expiresOf(-30), "1");
    EXPECT_EQ(expiresOf(1'000'000), "604800");
    EXPECT_EQ(expiresOf(3600.7), "3600");
    EXPECT_EQ(expiresOf(std::nan("")), "1");

    std::string url = client.presignedURL("b", "dir/a b.txt", "GET", 3600);
    // The expected query comes from the same signer and the same fixed instant, so the link must
    // be exactly the encoded path followed by that query.
    std::string expectedQuery = client.signer.presignedQuery(
        "GET", "acct.r2.cloudflarestorage.com", "/b/dir/a%20b.txt", {}, 3600, kFixedNow);
    EXPECT_EQ(url, kBase + "/b/dir/a%20b.txt?" + expectedQuery);
    EXPECT_TRUE(session->requests().empty()) << "a link is made without asking the service";

    // An account ID that cannot be a host name is refused when a link is requested, with
    // InvalidAccountIDError.
    R2Client bad(R2Credentials{"evil.example/x", "AKID", "SECRET", R2Jurisdiction::default_},
                 session, TransferOptions(1, 0));
    EXPECT_THROW(bad.presignedURL("b", "k", "GET", 60), InvalidAccountIDError);
}

/*
 * Tests how the client builds and signs requests, checks the account ID, maps HTTP answers to
 * R2Error, and reads bucket and object listings page by page. A scripted session records each
 * request and returns queued answers in order, or answers computed by a callback. Each test queues
 * its answers, calls the client, then checks the returned values, the recorded URLs and headers,
 * or the error thrown. The listing tests cover continuation tokens, URL-encoded names, and answers
 * that must fail rather than yield a partial or endless listing.
 */
#include "kestovar/r2_client.hpp"

#include <gtest/gtest.h>

#include "kestovar/s3_date.hpp"
#include "scripted_session.hpp"

using namespace kestovar;
using vandrel::testing::ScriptedSession;

namespace {

// A fixed instant used as the client's clock, so the test can recompute expected signatures with
// the signer.
const Date kFixedNow =
    Date(std::chrono::sys_days(std::chrono::year(2024) / 1 / 2)) + std::chrono::hours(3);

struct ClientFixture : ::testing::Test {
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    // The session is shared with the fixture, which lets a test queue answers and read back what
    // the client sent.
    R2Client client{R2Credentials{"acct", "AKID", "SECRET", R2Jurisdiction::default_}, session,
                    TransferOptions(4, 8 << 20), [] { return kFixedNow; }};

    // Returns the URL of the i-th recorded request. at() throws when fewer requests exist, which
    // fails the test.
    std::string url(std::size_t i) const { return session->requests().at(i).request.url; }
};

// Wraps the given elements in an XML declaration and a ListBucketResult root, the shape of an
// object listing answer.
std::string listing(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult>" + inner +
           "</ListBucketResult>";
}

}  // namespace

TEST_F(ClientFixture, RequestCarriesTheSignedHeadersAndTheCanonicalQuery) {
    // The query is passed unsorted and with a slash in one value. The URL must list the parameters
    // sorted by name and encode that slash, while spaces in the bucket and key become %20 and the
    // key's slash stays.
    HttpRequest r = client.request("GET", "my bucket", "a/b c.txt", {{"z", "1"}, {"a", "x/y"}},
                                   {{"Range", "bytes=0-1"}}, SigV4Signer::emptyPayloadHash());
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://acct.r2.cloudflarestorage.com/my%20bucket/a/b%20c.txt?a=x%2Fy&z=1");
    // The built request carries a sixty-second idle timeout.
    EXPECT_EQ(r.idleTimeout, std::chrono::seconds(60));
    // The headers must equal exactly what the signer produces for the same inputs and instant. The
    // request therefore holds no header beyond the signed set, and none is missing.
    HeaderMap expected = client.signer.signedHeaders(
        "GET", "acct.r2.cloudflarestorage.com", "/my%20bucket/a/b%20c.txt",
        {{"z", "1"}, {"a", "x/y"}}, {{"Range", "bytes=0-1"}}, SigV4Signer::emptyPayloadHash(),
        kFixedNow);
    EXPECT_EQ(HeaderMap(r.headers.begin(), r.headers.end()), expected);
    // Header lookup ignores case, so range finds the Range header.
    EXPECT_EQ(r.header("range"), "bytes=0-1");
    // Host is signed but not set as a request header.
    EXPECT_FALSE(r.header("Host").has_value());

    // No bucket and no key give the root path alone.
    HttpRequest root = client.request("GET", std::nullopt, std::nullopt, {}, {}, "h");
    EXPECT_EQ(root.url, "https://acct.r2.cloudflarestorage.com/");
}

TEST_F(ClientFixture, EuEndpoint) {
    R2Client eu(R2Credentials{"acct", "AKID", "SECRET", R2Jurisdiction::eu}, session,
                TransferOptions(1, 0));
    // The eu jurisdiction inserts an eu label into the host, ahead of the common suffix.
    EXPECT_EQ(eu.request("GET", "b", std::nullopt, {}, {}, "h").url,
              "https://acct.eu.r2.cloudflarestorage.com/b");
}

TEST_F(ClientFixture, AccountIDThatIsNotAHostNameIsRefusedBeforeSending) {
    // The IDs refused here are empty, with a space, with a dot, with a path and query, with a
    // leading or trailing hyphen, with @, and non-ASCII.
    for (const char* bad :
         {"", "has space", "a.b", "evil.com/x?", "-lead", "trail-", "a@b", "\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        R2Client c(R2Credentials{bad, "AKID", "SECRET", R2Jurisdiction::default_}, session,
                   TransferOptions(1, 0));
        // The error comes before anything is sent, so none of these clients records a request.
        EXPECT_THROW(c.listBuckets(), InvalidAccountIDError);
    }
    EXPECT_TRUE(session->requests().empty());
    // ASCII letters of either case, digits and an inner hyphen are accepted.
    R2Client ok(R2Credentials{"0123abcDEF-x", "AKID", "SECRET", R2Jurisdiction::default_}, session,
                TransferOptions(1, 0));
    EXPECT_NO_THROW(ok.request("GET", std::nullopt, std::nullopt, {}, {}, "h"));
}

TEST(R2ClientCheck, MapsAnswersToErrors) {
    auto expectError = [](int status, std::optional<std::string> body, const R2Error& expected) {
        try {
            // check takes a response and an optional body, and throws an R2Error for a status it
            // does not accept.
            R2Client::check(HttpResponse{status, {}}, body);
            ADD_FAILURE() << "no error for " << status;
        } catch (const R2Error& e) {
            EXPECT_EQ(e, expected) << e.errorDescription();
        }
    };
    const std::string doc =
        "<?xml version=\"1.0\"?><Error><Code>SignatureDoesNotMatch</Code>"
        "<Message>The request signature we calculated does not match</Message></Error>";
    // An Error document supplies both the code and the message.
    expectError(403, doc,
                R2Error::service(403, "SignatureDoesNotMatch",
                                 "The request signature we calculated does not match"));
    // With no body, or an empty one, a 404 becomes NotFound with an empty message.
    expectError(404, std::nullopt, R2Error::service(404, "NotFound", ""));
    expectError(404, "", R2Error::service(404, "NotFound", ""));
    // A 403 whose body is not an Error document still becomes AccessDenied. A 500 or 503 with HTML
    // or unparsable text becomes a plain HTTP error carrying only its status.
    expectError(403, "<html>denied</html>", R2Error::service(403, "AccessDenied", ""));
    expectError(500, "<html><body>oops</body></html>", R2Error::http(500));
    expectError(503, "garbage <", R2Error::http(503));
    // An Error document without a Code element uses Error as the code, and a missing Message gives
    // an empty message.
    expectError(409, "<Error><Message>m</Message></Error>", R2Error::service(409, "Error", "m"));
    expectError(400, "<Error><Code>Bad</Code></Error>", R2Error::service(400, "Bad", ""));
    // Status 0 means no HTTP response was read at all.
    expectError(0, std::nullopt, R2Error::invalidResponse("Not an HTTP response"));
    EXPECT_NO_THROW(R2Client::check(HttpResponse{204, {}}, std::nullopt));
    // A 200 passes even when its body is an Error document, so an error inside a 200 body must be
    // detected by the individual call, as copyObject does.
    EXPECT_NO_THROW(R2Client::check(HttpResponse{200, {}}, doc));
}

TEST_F(ClientFixture, ListBucketsFollowsContinuationAndSortsNaturally) {
    // The first page holds a bucket whose date has fractional seconds, a bucket without a Name,
    // and a bucket without a date. Its token contains both a slash and a plus.
    session->answer(
        200,
        "<ListAllMyBucketsResult><Buckets>"
        "<Bucket><Name>bucket10</Name><CreationDate>2024-05-01T12:34:56.789Z</CreationDate></"
        "Bucket>"
        "<Bucket><CreationDate>2024-05-01T12:34:56Z</CreationDate></Bucket>"
        "<Bucket><Name>Alpha</Name></Bucket>"
        "</Buckets><ContinuationToken>tok/1+</ContinuationToken></ListAllMyBucketsResult>");
    // The second page has an unreadable date, which becomes no date. Its empty token ends the
    // listing.
    session->answer(200,
                    "<ListAllMyBucketsResult><Buckets>"
                    "<Bucket><Name>bucket2</Name><CreationDate>bad</CreationDate></Bucket>"
                    "</Buckets><ContinuationToken></ContinuationToken></ListAllMyBucketsResult>");
    // The nameless bucket is dropped and the rest are sorted naturally, so bucket2 comes before
    // bucket10 and Alpha comes first.
    auto buckets = client.listBuckets();
    ASSERT_EQ(buckets.size(), 3u);
    EXPECT_EQ(buckets[0].name, "Alpha");
    EXPECT_EQ(buckets[1].name, "bucket2");
    EXPECT_EQ(buckets[2].name, "bucket10");
    EXPECT_FALSE(buckets[1].creationDate.has_value());
    EXPECT_EQ(buckets[2].creationDate, S3Date::parse("2024-05-01T12:34:56.789Z"));
    ASSERT_EQ(session->requests().size(), 2u);
    EXPECT_EQ(url(0), "https://acct.r2.cloudflarestorage.com/");
    // The token is percent-encoded in the second request, slash and plus included.
    EXPECT_EQ(url(1), "https://acct.r2.cloudflarestorage.com/?continuation-token=tok%2F1%2B");
    const HttpRequest first = session->requests()[0].request;
    EXPECT_EQ(first.header("x-amz-content-sha256"), SigV4Signer::emptyPayloadHash());
}

TEST_F(ClientFixture, FailedSecondPageDiscardsTheFirst) {
    session->answer(200,
                    "<ListAllMyBucketsResult><Buckets><Bucket><Name>a</Name></Bucket></Buckets>"
                    "<ContinuationToken>t</ContinuationToken></ListAllMyBucketsResult>");
    // The empty second page makes the call throw. The bucket already read from the first page is
    // not returned.
    session->answer(200, "");
    try {
        client.listBuckets();
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e.kind(), R2Error::Kind::invalidResponse);
    }
}

TEST_F(ClientFixture, ListObjectsReadsEveryField) {
    // This answer holds an empty CommonPrefixes, a Contents without a Key, a Size that is not a
    // number, a negative Size, and a missing Size.
    session->answer(
        200,
        listing("<IsTruncated>true</IsTruncated><NextContinuationToken>next</NextContinuationToken>"
                "<CommonPrefixes><Prefix>dir/a/</Prefix></CommonPrefixes>"
                "<CommonPrefixes></CommonPrefixes>"
                "<CommonPrefixes><Prefix>dir/b c/</Prefix></CommonPrefixes>"
                "<Contents><Key>dir/x</Key><Size>12</Size><ETag>\"abc\"</ETag>"
                "<LastModified>2024-05-01T12:34:56.789Z</LastModified></Contents>"
                "<Contents><Size>1</Size></Contents>"
                "<Contents><Key>dir/y</Key><Size>12a</Size></Contents>"
                "<Contents><Key>dir/z</Key><Size>-5</Size></Contents>"
                "<Contents><Key>dir/w</Key></Contents>"));
    R2ListPage page = client.listObjects("b", "dir/", std::string("/"), std::nullopt, 1000);
    // The parameters appear sorted, and encoding-type=url is added to the caller's own.
    EXPECT_EQ(url(0),
              "https://acct.r2.cloudflarestorage.com/"
              "b?delimiter=%2F&encoding-type=url&list-type=2&max-keys=1000&prefix=dir%2F");
    // The empty CommonPrefixes and the keyless Contents are skipped.
    EXPECT_EQ(page.folders, (std::vector<std::string>{"dir/a/", "dir/b c/"}));
    ASSERT_EQ(page.objects.size(), 4u);
    EXPECT_EQ(page.objects[0],
              (R2Object{"dir/x", 12, S3Date::parse("2024-05-01T12:34:56.789Z"), "\"abc\""}));
    // The unreadable Size 12a becomes 0, the negative -5 is kept as it is, and a missing Size is
    // 0.
    EXPECT_EQ(page.objects[1].size, 0);
    EXPECT_EQ(page.objects[2].size, -5);
    EXPECT_EQ(page.objects[3].size, 0);
    EXPECT_FALSE(page.objects[3].etag.has_value());
    // Because IsTruncated is true, the token is kept for the next page.
    EXPECT_EQ(page.nextContinuationToken, "next");
}

TEST_F(ClientFixture, ListObjectsQueryAndTruncation) {
    // IsTruncated false drops the token even though the answer contains one.
    session->answer(
        200,
        listing(
            "<IsTruncated>false</IsTruncated><NextContinuationToken>x</NextContinuationToken>"));
    // A capitalised True is not read as true, so this token is dropped as well.
    session->answer(
        200,
        listing("<IsTruncated>True</IsTruncated><NextContinuationToken>x</NextContinuationToken>"));
    // The token passed in is sent as continuation-token, with its = encoded as %3D.
    EXPECT_FALSE(
        client.listObjects("b", "", std::string(""), std::string("t=1"), 1).nextContinuationToken);
    EXPECT_FALSE(client.listObjects("b", "", std::nullopt, std::nullopt, 5).nextContinuationToken);
    // An empty delimiter is still sent; an empty prefix is not.
    EXPECT_EQ(url(0),
              "https://acct.r2.cloudflarestorage.com/"
              "b?continuation-token=t%3D1&delimiter=&encoding-type=url&list-type=2&max-keys=1");
    // With no delimiter and an empty prefix, only the fixed parameters remain.
    EXPECT_EQ(url(1),
              "https://acct.r2.cloudflarestorage.com/b?encoding-type=url&list-type=2&max-keys=5");
}

TEST_F(ClientFixture, EmptySuccessfulBodyIsInvalidResponse) {
    // A 200 status with an empty body is not a listing.
    session->answer(200, "");
    try {
        client.listObjects("b", "", std::nullopt, std::nullopt, 1000);
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e.kind(), R2Error::Kind::invalidResponse);
        EXPECT_FALSE(e.message().empty());
    }
}

TEST_F(ClientFixture, AllKeysPagesWithoutDelimiter) {
    // With no delimiter, every key under the prefix is listed, including the folder marker a/ and
    // deeper keys such as a/b/c.
    session->answer(
        200,
        listing("<IsTruncated>true</IsTruncated><NextContinuationToken>p2</NextContinuationToken>"
                "<Contents><Key>a/</Key></Contents><Contents><Key>a/b/c</Key></Contents>"));
    session->answer(200,
                    listing("<IsTruncated>false</IsTruncated><Contents><Key>a/d</Key></Contents>"));
    // The keys of both pages are joined in order.
    EXPECT_EQ(client.allKeys("b", "a/"), (std::vector<std::string>{"a/", "a/b/c", "a/d"}));
    EXPECT_EQ(url(0),
              "https://acct.r2.cloudflarestorage.com/"
              "b?encoding-type=url&list-type=2&max-keys=1000&prefix=a%2F");
    EXPECT_EQ(url(1),
              "https://acct.r2.cloudflarestorage.com/"
              "b?continuation-token=p2&encoding-type=url&list-type=2&max-keys=1000&prefix=a%2F");

    // An empty bucket costs exactly one request and yields no keys.
    session->answer(200, listing("<IsTruncated>false</IsTruncated><KeyCount>0</KeyCount>"));
    EXPECT_TRUE(client.allKeys("empty", "").empty());
    EXPECT_EQ(session->requests().size(), 3u);
}

TEST_F(ClientFixture, ListObjectsDecodesTheNamesTheAnswerSaysAreURLEncoded) {
    // EncodingType url marks the names as percent-encoded. The folder prefix and the keys are
    // decoded, with %XX becoming a byte and + becoming a space.
    session->answer(200, listing("<EncodingType>url</EncodingType><Prefix>ctl%2F</Prefix>"
                                 "<CommonPrefixes><Prefix>ctl/dir%01+x/</Prefix></CommonPrefixes>"
                                 "<Contents><Key>ctl/a%01b%0Dc+d%2Be%25f%C3%A9</Key></Contents>"
                                 "<Contents><Key>ctl/plain.txt</Key></Contents>"));
    R2ListPage page = client.listObjects("b", "ctl/", std::string("/"), std::nullopt, 1000);
    // In the key, + becomes a space, %2B a literal plus, %25 a percent sign, %0D a CR, and %C3%A9
    // two bytes.
    EXPECT_EQ(page.folders, std::vector<std::string>{"ctl/dir\x01 x/"});
    ASSERT_EQ(page.objects.size(), 2u);
    EXPECT_EQ(page.objects[0].key,
              "ctl/a\x01"
              "b\rc d+e%f\xC3\xA9");
    EXPECT_EQ(page.objects[1].key, "ctl/plain.txt");

    // The request asks for the encoding, and the signature covers that parameter.
    const HttpRequest sent = session->requests().at(0).request;
    EXPECT_EQ(sent.url,
              "https://acct.r2.cloudflarestorage.com/"
              "b?delimiter=%2F&encoding-type=url&list-type=2&max-keys=1000&prefix=ctl%2F");
    // The expected signature is built from raw values given in a different order. The signer sorts
    // and encodes them itself, and the request's signature must match.
    HeaderMap expected =
        client.signer.signedHeaders("GET", "acct.r2.cloudflarestorage.com", "/b",
                                    {{"list-type", "2"},
                                     {"max-keys", "1000"},
                                     {"prefix", "ctl/"},
                                     {"delimiter", "/"},
                                     {"encoding-type", "url"}},
                                    {}, SigV4Signer::emptyPayloadHash(), kFixedNow);
    EXPECT_EQ(sent.header("Authorization"), expected["Authorization"]);

    // A service that ignores the request sends names as they are: nothing is decoded then.
    session->answer(200, listing("<Contents><Key>a+b%20c</Key></Contents>"));
    // Without EncodingType nothing is decoded, so + and %20 stay as sent.
    EXPECT_EQ(client.listObjects("b", "", std::nullopt, std::nullopt, 1000).objects.at(0).key,
              "a+b%20c");

    // A name marked as encoded that is not is an unreadable answer, not a wrong key.
    for (const char* bad : {"a%G1", "a%4", "a%"}) {
        SCOPED_TRACE(bad);
        // A % followed by a non-hex digit, by one hex digit, or by nothing makes the answer
        // unreadable.
        session->answer(200, listing("<EncodingType>url</EncodingType><Contents><Key>" +
                                     std::string(bad) + "</Key></Contents>"));
        try {
            client.listObjects("b", "", std::nullopt, std::nullopt, 1000);
            ADD_FAILURE() << "listed";
        } catch (const R2Error& e) {
            EXPECT_EQ(e.kind(), R2Error::Kind::invalidResponse);
        }
    }
}

namespace {

// The R2Error a call throws; fails the test when it throws none.
template <typename F>
R2Error r2ErrorOf(F&& f) {
    try {
        f();
    } catch (const R2Error& e) {
        return e;
    }
    // Reached only when f returned without throwing. The dummy error lets the caller continue
    // after the failure has been recorded.
    ADD_FAILURE() << "no R2Error thrown";
    return R2Error::http(0);
}

// A bucket list page holding one bucket, and a token unless `token` is empty.
std::string bucketPage(const std::string& name, const std::string& token) {
    return "<ListAllMyBucketsResult><Buckets><Bucket><Name>" + name + "</Name></Bucket></Buckets>" +
           (token.empty() ? "" : "<ContinuationToken>" + token + "</ContinuationToken>") +
           "</ListAllMyBucketsResult>";
}

// An object listing page holding one key, truncated with `token` unless it is empty.
std::string objectPage(const std::string& key, const std::string& token) {
    return listing("<Contents><Key>" + key + "</Key></Contents>" +
                   (token.empty() ? "<IsTruncated>false</IsTruncated>"
                                  : "<IsTruncated>true</IsTruncated><NextContinuationToken>" +
                                        token + "</NextContinuationToken>"));
}

}  // namespace

TEST_F(ClientFixture, ListingThatHandsOutATokenTwiceFailsInsteadOfLoopingForEver) {
    // Each script is the order of tokens the service hands out; from the 20th request on it
    // ends the listing, so a client that keeps following gets a long list and no error.
    const std::vector<std::vector<std::string>> scripts = {{"t1", "t1"}, {"t1", "t2", "t1"}};
    // The first script repeats t1 at once; the second repeats it after t2. Both must stop at the
    // first repeated token.
    for (const auto& tokens : scripts) {
        for (const bool buckets : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (buckets ? "listBuckets " : "allKeys ") << tokens.size() << " tokens");
            // A fresh session for each case, so the request count starts from zero, and the client
            // is pointed at it.
            session = std::make_shared<ScriptedSession>();
            client.httpSession = session;
            std::size_t count = 0;
            // Each answer is a page with a unique name. Its token is taken cyclically from the
            // script until request 20, after which the listing ends.
            session->respondWith([&](const auto&) {
                const std::size_t n = count++;
                const std::string token = n < 20 ? tokens[n % tokens.size()] : "";
                const std::string name = "n" + std::to_string(n);
                vandrel::testing::ScriptedAnswer answer;
                answer.body = buckets ? bucketPage(name, token) : objectPage(name, token);
                return answer;
            });
            R2Error error = r2ErrorOf([&] {
                if (buckets) {
                    client.listBuckets();
                } else {
                    client.allKeys("b", "");
                }
            });
            EXPECT_EQ(error.kind(), R2Error::Kind::invalidResponse);
            EXPECT_NE(error.message().find("repeated a continuation token"), std::string::npos)
                << error.message();
            // For t1,t1 there are two requests, the second handing back t1 again; for t1,t2,t1
            // there are three. The repeat is caught on the page that hands it out, and no further
            // request is made.
            EXPECT_EQ(session->requests().size(), tokens.size());
        }
    }
}

TEST_F(ClientFixture, TruncatedPageWithoutATokenIsAnInvalidResponse) {
    // The token is either missing or empty on a page that says it is truncated.
    for (const char* ending :
         {"<IsTruncated>true</IsTruncated>",
          "<IsTruncated>true</IsTruncated><NextContinuationToken></NextContinuationToken>"}) {
        SCOPED_TRACE(ending);
        session->answer(200, listing(std::string("<Contents><Key>k</Key></Contents>") + ending));
        R2Error single =
            r2ErrorOf([&] { client.listObjects("b", "", std::string("/"), std::nullopt, 1000); });
        EXPECT_EQ(single.kind(), R2Error::Kind::invalidResponse);
        EXPECT_NE(single.message().find("no continuation token"), std::string::npos)
            << single.message();

        // Deep in a long listing: the keys gathered so far are not passed off as all of them.
        session->answer(200, objectPage("a", "p2"));
        session->answer(200, listing(std::string("<Contents><Key>b</Key></Contents>") + ending));
        // allKeys fails too, instead of returning a and b as though they were all the keys.
        EXPECT_EQ(r2ErrorOf([&] { client.allKeys("b", ""); }).kind(),
                  R2Error::Kind::invalidResponse);
    }
    // A page that repeats the very token it was asked with cannot be followed either.
    session->answer(200, objectPage("a", "same"));
    // Asked with the token same and handed same back, the listing cannot move forward.
    EXPECT_EQ(r2ErrorOf([&] {
                  client.listObjects("b", "", std::nullopt, std::string("same"), 1000);
              }).kind(),
              R2Error::Kind::invalidResponse);

    session->answer(200,
                    "<ListAllMyBucketsResult><Buckets><Bucket><Name>a</Name></Bucket>"
                    "</Buckets><IsTruncated>true</IsTruncated></ListAllMyBucketsResult>");
    // A truncated bucket listing without a token fails in the same way.
    EXPECT_EQ(r2ErrorOf([&] { client.listBuckets(); }).kind(), R2Error::Kind::invalidResponse);
}

TEST_F(ClientFixture, ListPagesHandsOverEveryPageInOrder) {
    session->answer(200, listing("<IsTruncated>true</IsTruncated><NextContinuationToken>p2"
                                 "</NextContinuationToken><CommonPrefixes><Prefix>a/</Prefix>"
                                 "</CommonPrefixes><Contents><Key>1</Key></Contents>"));
    session->answer(200, listing("<Contents><Key>2</Key></Contents>"));
    std::vector<R2ListPage> pages;
    // listPages passes each page to the handler in order. The max-keys value of 1 travels in every
    // request.
    client.listPages("b", "", std::string("/"), 1,
                     [&pages](R2ListPage& page) { pages.push_back(page); });
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].folders, std::vector<std::string>{"a/"});
    EXPECT_EQ(pages[0].objects.at(0).key, "1");
    // The page handed over no longer carries its token, although the client used p2 for the next
    // request.
    EXPECT_FALSE(pages[0].nextContinuationToken);
    EXPECT_EQ(pages[1].objects.at(0).key, "2");
    EXPECT_EQ(url(1),
              "https://acct.r2.cloudflarestorage.com/"
              "b?continuation-token=p2&delimiter=%2F&encoding-type=url&list-type=2&max-keys=1");
}

TEST_F(ClientFixture, ErrorsPassThroughUnchanged) {
    // A transport failure comes through as a TransportError with its code and text intact, not
    // wrapped in an R2Error.
    session->fail(std::make_exception_ptr(TransportError(7, "Failed to connect")));
    try {
        client.listBuckets();
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.curlCode(), 7);
        EXPECT_EQ(e.text(), "Failed to connect");
    }
    session->answer(404,
                    "<Error><Code>NoSuchBucket</Code><Message>The specified bucket does not "
                    "exist.</Message></Error>");
    try {
        client.listObjects("nope", "", std::nullopt, std::nullopt, 1000);
        ADD_FAILURE();
    } catch (const R2Error& e) {
        // A service error keeps both the code and the status from the answer.
        EXPECT_EQ(e.code(), "NoSuchBucket");
        EXPECT_EQ(e.status(), 404);
    }
    std::stop_source stop;
    stop.request_stop();
    // A stop token that is already stopped makes listBuckets throw CancelledError.
    EXPECT_THROW(client.listBuckets(stop.get_token()), CancelledError);
}

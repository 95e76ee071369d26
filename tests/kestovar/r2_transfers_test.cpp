// Uploads and downloads over the scripted HTTP layer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "kestovar/crypto.hpp"
#include "kestovar/r2_client.hpp"
#include "scripted_session.hpp"
#include "watchdog.hpp"

using namespace kestovar;
using namespace std::chrono_literals;
using vandrel::testing::RecordedRequest;
using vandrel::testing::ScriptedAnswer;
using vandrel::testing::ScriptedSession;
namespace fs = std::filesystem;

namespace {

// Bytes in one mebibyte. Every part size, range boundary and file size in these tests is built
// from it, so expected byte offsets such as 10485760 are whole multiples of it.
constexpr std::int64_t kMiB = 1'048'576;

// Fixture shared by the upload and download tests. It gives each test its own temporary folder and
// an R2Client whose HTTP session is scripted, so every request the client makes is recorded and
// answered from the test instead of the network.
struct TransfersFixture : ::testing::Test {
    // The per-test folder that files are made in and downloads land in. SetUp sets it; TearDown
    // deletes it with everything inside.
    fs::path dir;
    // Records each request with its body and answers it with whatever the test scripted. Tests
    // that need a fresh record replace both this pointer and client.httpSession.
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    // TransferOptions(4, 5 MiB) gives four parts in flight and parts of 5 MiB; the tests below
    // rely on both figures. Some tests overwrite client.options to change either one.
    R2Client client{R2Credentials{"acct", "AKID", "SECRET", R2Jurisdiction::default_}, session,
                    TransferOptions(4, 5 * kMiB)};

    void SetUp() override {
        // The folder name holds the process id and the test name, so tests running at the same
        // time in other processes, or one after another in this one, never share a folder.
        dir = fs::temp_directory_path() /
              ("vandrel-transfers-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run left under the same name, so filesInDir() sees
        // only what this test makes.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of `size` bytes whose byte i is i % 251.
    std::string makeFile(const std::string& name, std::int64_t size) {
        // Builds the file in 64 KiB chunks so large sizes never sit in memory at once. Because
        // 1,048,576 is not a multiple of 251, content shifted by a whole number of MiB differs, so
        // a part or range sent from the wrong offset fails the comparison.
        std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        std::string chunk;
        for (std::int64_t i = 0; i < size;) {
            chunk.clear();
            // The inner loop stops at the chunk limit or at the end of the file, whichever comes
            // first. A size of 0 writes nothing and leaves an empty file.
            for (int k = 0; k < 65536 && i < size; ++k, ++i)
                chunk.push_back(static_cast<char>(i % 251));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        return path;
    }

    // Reads the whole file as bytes. A missing file gives an empty string, not an error.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Lists only the names directly inside the test folder, sorted, so tests can assert that no
    // temporary ".vandrel-…part" file or stray entry is left behind.
    std::vector<fs::path> filesInDir() const {
        std::vector<fs::path> out;
        for (auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Every predicate below classifies a recorded request by its method and URL alone. Taken together
// they tell apart the create, part, complete and abort steps of a multipart upload.
bool isPart(const RecordedRequest& r) {
    return r.request.url.find("partNumber=") != std::string::npos;
}
// Any DELETE counts as an abort. The scripted uploads send no other DELETE.
bool isAbort(const RecordedRequest& r) {
    return r.request.method == "DELETE";
}
// The create request is recognised by a URL ending in "?uploads=".
bool isCreate(const RecordedRequest& r) {
    return r.request.url.ends_with("?uploads=");
}
// A completion is a POST that names an upload id. The create check is excluded first, so the
// create POST is never counted here.
bool isComplete(const RecordedRequest& r) {
    return r.request.method == "POST" && !isCreate(r) &&
           r.request.url.find("uploadId=") != std::string::npos;
}
// Precondition: the URL must contain "partNumber=". Otherwise find returns npos and the pointer
// arithmetic goes past the string.
int partNumberOf(const RecordedRequest& r) {
    auto p = r.request.url.find("partNumber=");
    // 11 is the length of "partNumber=", so atoi starts at the digits. For
    // "…?partNumber=7&uploadId=…" it reads 7 and stops at '&'.
    return std::atoi(r.request.url.c_str() + p + 11);
}

// The answer to a create request. Its UploadId holds a slash, which later tests expect back as
// "up%2F1" in the uploadId query parameter.
const char* kCreated =
    "<InitiateMultipartUploadResult><UploadId>up/1</UploadId></InitiateMultipartUploadResult>";

// A service that accepts everything, answering parts with an ETag derived from the number.
ScriptedAnswer acceptAll(const RecordedRequest& r) {
    // Each part gets the ETag "e<number>", so a completion body can be checked for listing every
    // part number with its own ETag.
    if (isCreate(r)) return {200, {}, kCreated, nullptr};
    // An answer built this way is a quoted ETag with no MD5 inside. The
    // MultipartAtExactlyTwoPartSizes test relies on that to see the upload counted as verified by
    // size only.
    if (isPart(r))
        return {200, {{"ETag", "\"e" + std::to_string(partNumberOf(r)) + "\""}}, "", nullptr};
    if (isComplete(r)) return {200, {}, "<CompleteMultipartUploadResult/>", nullptr};
    return {200, {}, "", nullptr};
}

// A transport that can ignore the stop token (as a request already on the wire cannot be
// called back), and that can hold chosen requests until the caller stops, answering them
// 100 ms later unless the token it was handed fires first.
class SlowSession : public ScriptedSession {
public:
    // When set, the stop token passed on to ScriptedSession is a default one that can never fire,
    // so only the client's own waits, such as a retry pause, can react to a stop.
    bool ignoreStop = false;
    // Chooses which requests to hold. Whoever sets it must also set callerStop, because the first
    // wait in send returns only when that token fires.
    std::function<bool(const HttpRequest&)> hold;
    // The caller's own stop token, watched by the first wait of a held request. Tests pass it the
    // token they later stop.
    std::stop_token callerStop;
    // Atomic because the test's stopper thread polls it while the upload thread sets it.
    std::atomic<bool> holding{false};  // a held request has arrived

    // For a held request the call blocks until the caller stops, then waits up to 100 ms on the
    // token the client handed in. If that token has fired by then, the request is never recorded
    // and CancelledError is thrown. Otherwise the scripted answer is returned.
    HttpResponse send(const HttpRequest& request, const RequestBody& body, const ResponseSink& sink,
                      std::stop_token stop, TransferCounters* counters) override {
        if (hold && hold(request)) {
            // The mutex and condition variable are local and nobody notifies them. Only the stop
            // tokens passed to the two waits, or the 100 ms timeout, can wake them.
            std::mutex mutex;
            std::condition_variable_any cv;
            std::unique_lock lock(mutex);
            holding = true;
            // The predicate is always false, so this returns only once callerStop is stopped. It
            // marks the moment the caller gave up while the request was still out.
            cv.wait(lock, callerStop, [] { return false; });
            // Gives the client's own token 100 ms to fire. A token that fires along with the
            // caller's stop ends the wait at once. One that does not fire lets the request through
            // after the timeout.
            cv.wait_for(lock, stop, 100ms, [] { return false; });
            if (stop.stop_requested()) throw CancelledError();
        }
        // A held request that got past the check above is recorded and answered like any other.
        // The ignoreStop switch hides the token from ScriptedSession as well.
        return ScriptedSession::send(request, body, sink, ignoreStop ? std::stop_token{} : stop,
                                     counters);
    }
};

}  // namespace

// Checks the part size chosen for a 100 GB upload when 8 MiB is asked for. 8 MiB would need 11,921
// parts, and the test expects 10 MiB instead, which needs 9,537.
TEST(MultipartPartSize, KeepsThePartCountWithinTheLimit) {
    const std::int64_t size = 100'000'000'000;
    std::int64_t part = R2Client::multipartPartSize(size, 8 * kMiB);
    EXPECT_EQ(part, 10'485'760);
    // Ceiling division: 9,536 parts of 10,485,760 bytes come to 99,992,207,360, short of the size,
    // so one more part is needed, for 9,537.
    std::int64_t count = (size + part - 1) / part;
    EXPECT_EQ(count, 9537);
    // The last part holds the remainder: 100,000,000,000 − 99,992,207,360 = 7,792,640 bytes.
    EXPECT_EQ(size - (count - 1) * part, 7'792'640);
    // A size the requested part already covers within the limit keeps the requested 8 MiB
    // unchanged.
    EXPECT_EQ(R2Client::multipartPartSize(16 * kMiB, 8 * kMiB), 8 * kMiB);
}

// One byte under two part sizes (10 MiB − 1) is expected to go up as a single PUT with an unsigned
// payload, and with the final progress report equal to the whole size.
TEST_F(TransfersFixture, SinglePutBelowTwoPartSizes) {
    std::string path = makeFile("small.bin", 10 * kMiB - 1);
    // The progress callback may be called from other threads, so every report is appended under
    // the mutex.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    client.upload(path, "b", "dir/small.bin", std::string("application/octet-stream"),
                  [&](std::int64_t done, std::int64_t total) {
                      std::lock_guard lock(mutex);
                      reports.emplace_back(done, total);
                  });
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request.method, "PUT");
    EXPECT_EQ(requests[0].request.url, "https://acct.r2.cloudflarestorage.com/b/dir/small.bin");
    // "UNSIGNED-PAYLOAD" means the body is not hashed into the signature. The test expects this
    // for streamed file bodies.
    EXPECT_EQ(requests[0].request.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(requests[0].request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[0].body, read(path));
    ASSERT_FALSE(reports.empty());
    // Only the last report is checked. It must show done equal to total at 10,485,759 bytes.
    EXPECT_EQ(reports.back(), std::make_pair(10 * kMiB - 1, 10 * kMiB - 1));
}

// A zero-byte file still needs one PUT. With no content type given, no Content-Type header may be
// sent.
TEST_F(TransfersFixture, EmptyFileGoesUpInOnePut) {
    std::string path = makeFile("empty", 0);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    client.upload(path, "b", "empty", std::nullopt, [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    ASSERT_EQ(session->requests().size(), 1u);
    EXPECT_FALSE(session->requests()[0].request.header("Content-Type").has_value());
    // Every report for an empty file must be (0, 0). The emptiness check follows so that a run
    // with no reports at all also fails.
    for (auto& r : reports)
        EXPECT_EQ(r, std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_FALSE(reports.empty());
}

// Exactly two part sizes (10 MiB) is where multipart starts: create, two parts, complete, for four
// requests in that order.
TEST_F(TransfersFixture, MultipartAtExactlyTwoPartSizes) {
    std::string path = makeFile("two.bin", 10 * kMiB);
    session->respondWith(acceptAll);
    // A fresh VerifyCounts collects how the finished upload was checked. With the default nullptr
    // answers of acceptAll there would be nothing to compare against.
    client.verifyCounts = std::make_shared<VerifyCounts>();
    client.upload(path, "b", "two.bin", std::nullopt);
    // Part ETags that are no MD5s cannot be compared: counted as unverified, not failed.
    EXPECT_EQ(client.verifyCounts->compared, 0);
    // One upload counted once, by size only.
    EXPECT_EQ(client.verifyCounts->bySizeOnly, 1);
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(isCreate(requests[0]));
    EXPECT_EQ(requests[0].request.url, "https://acct.r2.cloudflarestorage.com/b/two.bin?uploads=");
    // The create request has no body, so its payload hash is the hash of an empty payload rather
    // than UNSIGNED-PAYLOAD.
    EXPECT_EQ(requests[0].request.header("x-amz-content-sha256"), SigV4Signer::emptyPayloadHash());
    EXPECT_TRUE(isPart(requests[1]) && isPart(requests[2]));
    EXPECT_EQ(requests[1].body.size() + requests[2].body.size(),
              static_cast<std::size_t>(10 * kMiB));
    EXPECT_EQ(requests[1].request.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_TRUE(isComplete(requests[3]));
}

// Ten parts of a 50 MiB − 123 byte file (nine of 5 MiB and one of 5 MiB − 123) must never run more
// than four at a time, must all be sent, and must be listed in part order in the completion body.
TEST_F(TransfersFixture, TenPartsFourAtATimeCompletedInOrder) {
    std::string path = makeFile("ten.bin", 50 * kMiB - 123);
    std::atomic<int> inFlight{0}, maxInFlight{0};
    std::mutex mutex;
    std::vector<int> startOrder;
    int finished = 0;
    bool startedTooEarly = false;
    // The responder runs on the client's worker threads. The mutex guards startOrder, finished and
    // startedTooEarly, and the counters are atomic.
    session->respondWith([&](const RecordedRequest& r) {
        if (!isPart(r)) return acceptAll(r);
        {
            // Part n may start only once n - 4 parts have ended.
            std::lock_guard lock(mutex);
            // The check counts parts that ended, not parts that started. For example, part 6 may
            // start only once finished is at least 2.
            startOrder.push_back(partNumberOf(r));
            if (finished < partNumberOf(r) - 4) startedTooEarly = true;
        }
        // Records the highest number of requests in flight at once. The compare-exchange loop only
        // ever raises maxInFlight, even when threads race.
        int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        // Later parts answer sooner, so completion order differs from part order.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 - 5 * partNumberOf(r)));
        // Parts sleep 60 − 5n ms, so part 1 takes 55 ms and part 10 takes 10 ms. Parts end out of
        // number order, and a completion body in order shows the client sorted them.
        --inFlight;
        {
            std::lock_guard lock(mutex);
            ++finished;
        }
        ScriptedAnswer a = acceptAll(r);
        // An ETag with a quote and an ampersand checks that the completion XML escapes them as
        // &quot; and &amp;.
        if (partNumberOf(r) == 3) a.headers = {{"ETag", "\"a&b\""}};
        return a;
    });
    // Reports may arrive out of order from different threads; the figure itself is
    // monotone (see the estimate's tests). Here: it never overshoots and reaches the total.
    std::atomic<std::int64_t> highest{0};
    // The reporting thread varies, so instead of checking order this keeps the highest done figure
    // with the same monotone compare-exchange loop.
    client.upload(path, "b", "ten.bin", std::nullopt, [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, 50 * kMiB - 123);
        EXPECT_LE(done, total);
        std::int64_t seen = highest.load();
        while (done > seen && !highest.compare_exchange_weak(seen, done)) {
        }
    });
    EXPECT_LE(maxInFlight.load(), 4);
    EXPECT_FALSE(startedTooEarly);
    // Sorted first because parts may start in any order. Afterwards it must list every number
    // once, proving no part was skipped or sent twice.
    std::sort(startOrder.begin(), startOrder.end());
    EXPECT_EQ(startOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(highest.load(), 50 * kMiB - 123);

    auto requests = session->requests();
    const RecordedRequest& complete = requests.back();
    ASSERT_TRUE(isComplete(complete));
    // The expected body escapes the quotes around every ETag as well, so e5 appears as
    // &quot;e5&quot;.
    std::string expected = "<CompleteMultipartUpload>";
    for (int n = 1; n <= 10; ++n) {
        expected += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" +
                    (n == 3 ? std::string("&quot;a&amp;b&quot;")
                            : "&quot;e" + std::to_string(n) + "&quot;") +
                    "</ETag></Part>";
    }
    expected += "</CompleteMultipartUpload>";
    EXPECT_EQ(complete.body, expected);
    // The slash in the upload id "up/1" must be percent-encoded as %2F in the query.
    EXPECT_EQ(complete.request.url,
              "https://acct.r2.cloudflarestorage.com/b/ten.bin?uploadId=up%2F1");
    EXPECT_EQ(complete.request.header("Content-Type"), "application/xml");
    // Unlike the parts, the completion body is signed: its payload hash is the SHA-256 of the
    // exact XML.
    EXPECT_EQ(complete.request.header("x-amz-content-sha256"), SigV4Signer::sha256Hex(expected));

    // Every part carries exactly its range of the file.
    std::string whole = read(path);
    // Part n starts at (n − 1) × 5 MiB. substr clips the last part to its 5 MiB − 123 bytes, so
    // the short tail is compared exactly.
    for (const auto& r : requests) {
        if (!isPart(r)) continue;
        // size_t arithmetic: (n − 1) × 5 × 1,048,576 is computed after the cast, so the offset is
        // built in size_t rather than int.
        std::size_t offset = static_cast<std::size_t>(partNumberOf(r) - 1) * 5 * kMiB;
        EXPECT_EQ(r.body, whole.substr(offset, 5 * kMiB)) << partNumberOf(r);
    }
}

// Part 1 fails twice with 500 and then succeeds. The gaps between its attempts must be at least
// one and then two seconds, and the upload must finish without an abort.
TEST_F(TransfersFixture, PartRetriesAfterOneAndTwoSecondsThenSucceeds) {
    std::string path = makeFile("retry.bin", 10 * kMiB);
    std::atomic<int> part1Attempts{0};
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> part1Times;
    session->respondWith([&](const RecordedRequest& r) {
        if (isPart(r) && partNumberOf(r) == 1) {
            std::lock_guard lock(mutex);
            part1Times.push_back(std::chrono::steady_clock::now());
            // The counter is raised under the mutex together with the time push, so attempts 1 and
            // 2 get the 500 and the third gets acceptAll.
            if (++part1Attempts <= 2) return ScriptedAnswer{500, {}, "", nullptr};
        }
        return acceptAll(r);
    });
    client.upload(path, "b", "retry.bin", std::nullopt);
    ASSERT_EQ(part1Times.size(), 3u);
    // steady_clock differences compared with chrono literals, so a clock change during the test
    // cannot shorten the measured pause.
    EXPECT_GE(part1Times[1] - part1Times[0], 1s);
    EXPECT_GE(part1Times[2] - part1Times[1], 2s);
    auto requests = session->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isAbort), 0);
    EXPECT_TRUE(isComplete(requests.back()));
}

// Part 2 always answers 503. After three attempts the upload must throw the service error parsed
// from the XML, send exactly one abort as its last request, and never complete.
TEST_F(TransfersFixture, ThirdFailureAbortsOnceAndSurfacesTheError) {
    std::string path = makeFile("fail.bin", 10 * kMiB);
    session->respondWith([&](const RecordedRequest& r) {
        if (isPart(r) && partNumberOf(r) == 2) {
            // The code and message in this XML body are what R2Error::service is expected to
            // carry, along with the 503 status.
            return ScriptedAnswer{
                503, {}, "<Error><Code>SlowDown</Code><Message>busy</Message></Error>", nullptr};
        }
        return acceptAll(r);
    });
    try {
        client.upload(path, "b", "fail.bin", std::nullopt);
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::service(503, "SlowDown", "busy"));
    }
    auto requests = session->requests();
    // Three attempts in all: the first plus two retries, matching the pauses of the retry test
    // above.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](auto& r) { return isPart(r) && partNumberOf(r) == 2; }),
              3);
    // ASSERT rather than EXPECT, because the checks below read the last request as that abort.
    ASSERT_EQ(std::count_if(requests.begin(), requests.end(), isAbort), 1);
    EXPECT_TRUE(isAbort(requests.back()));
    EXPECT_EQ(requests.back().request.url,
              "https://acct.r2.cloudflarestorage.com/b/fail.bin?uploadId=up%2F1");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isComplete), 0);
}

// A 200 answer to a part without an ETag cannot be listed in the completion, so part 1 is expected
// to be sent a second time.
TEST_F(TransfersFixture, MissingETagIsRetried) {
    std::string path = makeFile("etag.bin", 10 * kMiB);
    std::atomic<bool> omitted{false};
    session->respondWith([&](const RecordedRequest& r) {
        // exchange(true) returns false only the first time, so exactly one answer leaves out the
        // ETag even if part 1 were sent from several threads.
        if (isPart(r) && partNumberOf(r) == 1 && !omitted.exchange(true)) {
            return ScriptedAnswer{200, {}, "", nullptr};
        }
        return acceptAll(r);
    });
    client.upload(path, "b", "etag.bin", std::nullopt);
    auto requests = session->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](auto& r) { return isPart(r) && partNumberOf(r) == 1; }),
              2);
    EXPECT_TRUE(isComplete(requests.back()));
}

// The completion can fail inside a 200 answer whose body is an Error document. The client must
// treat that as a failure with status 200 and abort the upload.
TEST_F(TransfersFixture, CompletionErrorInsideA200AbortsTheUpload) {
    std::string path = makeFile("complete.bin", 10 * kMiB);
    session->respondWith([&](const RecordedRequest& r) {
        if (isComplete(r)) {
            return ScriptedAnswer{
                200,
                {},
                "<Error><Code>InternalError</Code><Message>oops</Message></Error>",
                nullptr};
        }
        return acceptAll(r);
    });
    try {
        client.upload(path, "b", "complete.bin", std::nullopt);
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::service(200, "InternalError", "oops"));
    }
    auto requests = session->requests();
    EXPECT_TRUE(isAbort(requests.back()));
}

// A create answer without an UploadId is an invalid response. With no id there is nothing to
// abort, so the create must be the only request.
TEST_F(TransfersFixture, CreateWithoutUploadIdSendsNoAbort) {
    std::string path = makeFile("noid.bin", 10 * kMiB);
    // answer() queues this single reply. No responder is set, so the test relies on the create
    // failing before any later request is made.
    session->answer(200, "<InitiateMultipartUploadResult/>");
    try {
        client.upload(path, "b", "noid.bin", std::nullopt);
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::invalidResponse("No UploadId"));
    }
    EXPECT_EQ(session->requests().size(), 1u);
}

// Every part fails with 500, so both parts go into a retry pause of at least one second. A stop at
// 300 ms must end the upload in well under a second, with an abort and no further attempt.
TEST_F(TransfersFixture, StopDuringARetryPauseEndsAtOnceAndAborts) {
    std::string path = makeFile("cancel.bin", 10 * kMiB);
    std::stop_source stop;
    std::atomic<int> partAttempts{0};
    session->respondWith([&](const RecordedRequest& r) {
        if (isPart(r)) {
            ++partAttempts;
            return ScriptedAnswer{500, {}, "", nullptr};
        }
        return acceptAll(r);
    });
    // The stopper thread fires while both parts are waiting out their first pause. The join
    // follows the upload, so the thread never outlives the captured stop source.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    // Empty progress callback, then the caller's stop token as the last argument.
    EXPECT_THROW(client.upload(path, "b", "cancel.bin", std::nullopt, {}, stop.get_token()),
                 CancelledError);
    // 900 ms is below the one-second pause. Finishing sooner proves the pause was cut short rather
    // than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
    stopper.join();
    // Two parts at four in flight, so one attempt each. Any third attempt would mean a retry after
    // the stop.
    EXPECT_EQ(partAttempts.load(), 2) << "one attempt per part, no attempt after the stop";
    auto requests = session->requests();
    EXPECT_TRUE(isAbort(requests.back()));
}

TEST_F(TransfersFixture, StopDuringARetryPauseIsSeenByThePauseItself) {
    // The transport ignores the stop, so only the pause can notice it.
    auto slow = std::make_shared<SlowSession>();
    // With the transport deaf to the token, only the retry pause can end the upload early, so this
    // isolates the pause's own handling of the stop.
    slow->ignoreStop = true;
    // A second client with the same credentials and options but the slow session. The fixture's
    // client and session stay unused.
    R2Client slowClient(client.credentials, slow, client.options);
    std::string path = makeFile("pause.bin", 10 * kMiB);
    std::stop_source stop;
    std::atomic<int> partAttempts{0};
    slow->respondWith([&](const RecordedRequest& r) {
        if (isPart(r)) {
            ++partAttempts;
            return ScriptedAnswer{500, {}, "", nullptr};
        }
        return acceptAll(r);
    });
    // The stop comes after the first failed attempts, while both parts are in their pause.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    EXPECT_THROW(slowClient.upload(path, "b", "pause.bin", std::nullopt, {}, stop.get_token()),
                 CancelledError);
    stopper.join();
    EXPECT_EQ(partAttempts.load(), 2) << "no attempt after the stop";
    auto requests = slow->requests();
    EXPECT_TRUE(isAbort(requests.back()));
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isComplete), 0);
}

// The create request is held until the caller stops. The two expected requests show the create
// still got its answer afterwards, and the client then aborted the upload id it learned, without
// sending any part.
TEST_F(TransfersFixture, StopWhileCreatingAbortsTheUploadItOpened) {
    auto slow = std::make_shared<SlowSession>();
    std::stop_source stop;
    slow->callerStop = stop.get_token();
    // Only the create request is held. Everything else, including the abort, passes straight
    // through.
    slow->hold = [](const HttpRequest& r) { return r.url.ends_with("?uploads="); };
    slow->respondWith(acceptAll);
    R2Client slowClient(client.credentials, slow, client.options);
    std::string path = makeFile("create.bin", 10 * kMiB);
    // 50 ms is enough for the upload to reach the held create, because nothing comes before it.
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    EXPECT_THROW(slowClient.upload(path, "b", "create.bin", std::nullopt, {}, stop.get_token()),
                 CancelledError);
    stopper.join();
    auto requests = slow->requests();
    // No part between the create and the abort: after a stop during creation the client only
    // cleans up.
    ASSERT_EQ(requests.size(), 2u) << "the creation, then its abort; no part";
    EXPECT_TRUE(isCreate(requests[0]));
    EXPECT_TRUE(isAbort(requests[1]));
    EXPECT_EQ(requests[1].request.url,
              "https://acct.r2.cloudflarestorage.com/b/create.bin?uploadId=up%2F1");
}

// A stop that arrives after the completion went out must not abort. The upload is expected to
// return normally with the completion as its last request, and no DELETE at all.
TEST_F(TransfersFixture, StopAfterTheCompletionWentOutReportsTheStoredObject) {
    auto slow = std::make_shared<SlowSession>();
    std::stop_source stop;
    slow->callerStop = stop.get_token();
    // Holds only the completion, a POST with an uploadId. The create POST has "?uploads=" and no
    // uploadId, so it passes.
    slow->hold = [](const HttpRequest& r) {
        return r.method == "POST" && r.url.find("uploadId=") != std::string::npos;
    };
    slow->respondWith(acceptAll);
    R2Client slowClient(client.credentials, slow, client.options);
    std::string path = makeFile("complete.bin", 10 * kMiB);
    // Polls until the completion has reached the transport, then stops. The stop therefore always
    // lands after the completion left.
    std::thread stopper([&] {
        // Stops once the completion is on its way.
        while (!slow->holding.load())
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    EXPECT_NO_THROW(
        slowClient.upload(path, "b", "complete.bin", std::nullopt, {}, stop.get_token()));
    stopper.join();
    auto requests = slow->requests();
    EXPECT_TRUE(isComplete(requests.back()));
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isAbort), 0);
}

TEST_F(TransfersFixture, FileShrinkingDuringAMultipartUploadFailsIt) {
    // One part at a time makes the order fixed: part 2 is read only after part 1 has cut the file.
    client.options = TransferOptions(1, 5 * kMiB);
    std::string path = makeFile("shrink.bin", 15 * kMiB);
    session->respondWith([&](const RecordedRequest& r) {
        // While part 1 is being answered, the 15 MiB file is cut to 11 MiB. Part 2 (5–10 MiB) can
        // still be read whole, but part 3 (10–15 MiB) would have only 1 MiB.
        if (isPart(r) && partNumberOf(r) == 1) fs::resize_file(path, 11 * kMiB);
        return acceptAll(r);
    });
    try {
        client.upload(path, "b", "shrink.bin", std::nullopt);
        ADD_FAILURE() << "a short part was sent as if nothing happened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("became shorter during the upload"), std::string::npos)
            << e.what();
    }
    auto requests = session->requests();
    // Only parts 1 and 2 reach the service. The failure is found before part 3 is sent, and an
    // abort follows instead of a completion.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isPart), 2)
        << "the third part is never sent short";
    EXPECT_TRUE(isAbort(requests.back()));
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isComplete), 0);
}

// A missing path and a directory both fail with std::system_error before any request, so nothing
// is created on the service.
TEST_F(TransfersFixture, UnreadableFileFailsBeforeAnyRequest) {
    EXPECT_THROW(client.upload((dir / "missing").string(), "b", "k", std::nullopt),
                 std::system_error);
    EXPECT_THROW(client.upload(dir.string(), "b", "k", std::nullopt), std::system_error);
    EXPECT_TRUE(session->requests().empty());
}

// The new body must replace an existing file whole, with no temporary file left. The result must
// have ordinary permissions, and the final report must be (8, 8), taken from Content-Length.
TEST_F(TransfersFixture, DownloadReplacesTheDestinationAtomically) {
    fs::path dest = dir / "photo.jpg";
    // The old content exists so the test can show it is replaced in full rather than partly
    // overwritten.
    std::ofstream(dest) << "old contents";
    session->answer(200, "new body", {{"Content-Length", "8"}});
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    client.download("b", "dir/photo.jpg", dest.string(), [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    EXPECT_EQ(read(dest), "new body");
    // Only the destination remains, so any temporary file used for the download was renamed or
    // removed.
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"photo.jpg"});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{8}, std::int64_t{8}));
    auto requests = session->requests();
    EXPECT_EQ(requests[0].request.method, "GET");
    EXPECT_EQ(requests[0].request.url, "https://acct.r2.cloudflarestorage.com/b/dir/photo.jpg");
    // Others' read bit is set on the final file. The assertion message names 0600 as the temporary
    // file's mode.
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    EXPECT_NE(fs::status(dest).permissions() & fs::perms::others_read, fs::perms::none)
        << "a downloaded file gets the usual permissions, not the temporary file's 0600";
}

// A 404 with an error body and then a transport failure must each leave the earlier file untouched
// and no temporary file beside it.
TEST_F(TransfersFixture, FailedDownloadLeavesTheOldFileAndNoTemporary) {
    fs::path dest = dir / "keep.txt";
    std::ofstream(dest) << "precious";
    session->answer(404,
                    "<Error><Code>NoSuchKey</Code><Message>The specified key does not "
                    "exist.</Message></Error>");
    try {
        client.download("b", "gone", dest.string());
        ADD_FAILURE();
    } catch (const R2Error& e) {
        EXPECT_EQ(e, R2Error::service(404, "NoSuchKey", "The specified key does not exist."));
    }
    // fail() makes the next request throw the given exception, here a CancelledError, instead of
    // answering.
    session->fail(std::make_exception_ptr(CancelledError()));
    EXPECT_THROW(client.download("b", "k", dest.string()), CancelledError);
    EXPECT_EQ(read(dest), "precious");
    // After both failures only the original file is in the folder.
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"keep.txt"});
}

// Without a Content-Length the total is unknown and reports come as (0, 0). An empty object with
// Content-Length 0 must still create an empty file.
TEST_F(TransfersFixture, DownloadWithoutLengthAndEmptyObjects) {
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    auto record = [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    };
    // Queued answers are used in order: this one for the first download, the next for the second.
    session->answer(200, "chunked body");  // no Content-Length
    client.download("b", "k", (dir / "chunked").string(), record);
    EXPECT_EQ(read(dir / "chunked"), "chunked body");
    // Reports (0, 0) even though 12 bytes arrived: with no size from the service, done is not
    // counted against a total here.
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));

    session->answer(200, "", {{"Content-Length", "0"}});
    client.download("b", "k", (dir / "empty").string(), record);
    EXPECT_TRUE(fs::exists(dir / "empty"));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

// A destination that is a directory or a FIFO is refused before any request, and left as it was. A
// symbolic link, to a file or to a folder, is replaced by a regular file at the link's own path.
TEST_F(TransfersFixture, OnlyRegularFilesAreReplaced) {
    fs::create_directories(dir / "taken" / "inner");
    // A FIFO would block an open for writing until a reader appeared, which makes it a case of a
    // non-regular file worth checking.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* name : {"taken", "pipe"}) {
        SCOPED_TRACE(name);
        // Both names are refused with std::system_error. Nothing inside "taken" is removed.
        EXPECT_THROW(client.download("b", "k", (dir / name).string()), std::system_error);
    }
    EXPECT_TRUE(session->requests().empty()) << "refused before anything is sent";
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

    // A link is replaced itself: the download lands at the path chosen and the file the link
    // pointed to is left alone, as is a folder a link points to.
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "notes.txt") << "old";
    // Relative link targets resolve from the folder that holds the link, so "outside/notes.txt"
    // points into the test folder.
    fs::create_symlink("outside/notes.txt", dir / "link.txt");
    fs::create_directory_symlink("outside", dir / "folder-link");
    session->answer(200, "new", {{"Content-Length", "3"}});
    // Each download queues its own answer first, because answer() supplies exactly one reply.
    client.download("b", "k", (dir / "link.txt").string());
    session->answer(200, "newer", {{"Content-Length", "5"}});
    client.download("b", "k", (dir / "folder-link").string());
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read(dir / "link.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "folder-link"));
    EXPECT_EQ(read(dir / "folder-link"), "newer");
    EXPECT_EQ(read(dir / "outside" / "notes.txt"), "old");
    // Sorted listing: the two links are now regular files, and "outside", "pipe" and "taken" are
    // untouched.
    EXPECT_EQ(filesInDir(),
              (std::vector<fs::path>{"folder-link", "link.txt", "outside", "pipe", "taken"}));
}

// Final names of up to 255 bytes, including a multibyte one, must still download. While the body
// is arriving the folder must hold a single file named ".vandrel-…part", whatever the length of
// the final name.
TEST_F(TransfersFixture, NamesUpToTheLimitDownloadThroughAShortTemporaryName) {
    std::string cjk;
    // Each of the three bytes is one UTF-8 character, and 85 of them make a 255-byte name of 85
    // characters.
    for (int i = 0; i < 85; ++i)
        cjk += "\xe6\x96\x87";  // 255 bytes
    // 255 bytes, 248 bytes and the 255-byte multibyte name, so the temporary name cannot be built
    // by adding to the final one.
    for (const std::string& name : {std::string(255, 'n'), std::string(248, 'm'), cjk}) {
        SCOPED_TRACE(name.size());
        std::vector<fs::path> during;
        // Records the folder's content while the request is being answered, which is when only the
        // temporary file exists.
        session->respondWith([&](const RecordedRequest&) {
            during = filesInDir();
            return ScriptedAnswer{200, {{"Content-Length", "4"}}, "body", nullptr};
        });
        client.download("b", "k", (dir / name).string());
        EXPECT_EQ(read(dir / name), "body");
        ASSERT_EQ(during.size(), 1u);
        // Checked by prefix and suffix only. The middle of the temporary name is not fixed by this
        // test.
        EXPECT_TRUE(during[0].string().starts_with(".vandrel-") &&
                    during[0].string().ends_with(".part"))
            << during[0];
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{name});
        fs::remove(dir / name);
    }
}

// Checks how downloadRanges cuts an object. The first range is at most two part sizes, every
// middle range has one size that is a whole number of MiB and at least the part size, the ranges
// follow without gaps to the total, and there are never more than 10,000.
TEST(DownloadRanges, PlanAroundTheThresholdAndAtTheLimit) {
    struct Case {
        std::int64_t total, part;
        std::size_t count;
        std::int64_t lastLength;
    };
    // In the cases below, for example, 2p + 1 gives a first range of 10 MiB and a second of one
    // byte. 50 MiB − 7 gives 10 MiB and then eight ranges of 5 MiB, the last 5 MiB − 7, nine in
    // all. 10,000p gives 2p and then 9,998 ranges of p, 9,999 in all.
    const std::int64_t p = 5 * kMiB;
    // 60,000 MiB would need 11,999 ranges of 5 MiB, so 6 MiB ranges are used: 10 MiB, then 9,999
    // ranges covering 59,990 MiB, the last 2 MiB. At 5 TiB with 8 MiB parts, 525 MiB is the only
    // whole-MiB size giving 9,988 ranges.
    for (const Case& c : std::vector<Case>{
             {0, p, 1, 0},
             {2 * p - 1, p, 1, 2 * p - 1},
             {2 * p, p, 1, 2 * p},
             {2 * p + 1, p, 2, 1},
             {50 * kMiB - 7, p, 9, 5 * kMiB - 7},
             {10'000 * p, p, 9'999, p},                        // still in ranges of one part size
             {10'000 * 6 * kMiB, p, 10'000, 2 * kMiB},         // ranges of 6 MiB
             {5LL * 1024 * 1024 * kMiB, 8 * kMiB, 9'988, -1},  // 5 TiB, the largest object
         }) {
        SCOPED_TRACE(::testing::Message() << c.total << " in parts of " << c.part);
        auto ranges = R2Client::downloadRanges(c.total, c.part);
        EXPECT_EQ(ranges.size(), c.count);
        EXPECT_LE(ranges.size(), 10'000u);
        ASSERT_FALSE(ranges.empty());
        // Each pair is (offset, length). The first range starts at 0 and covers up to two part
        // sizes, or the whole object if that is smaller, which for a total of 0 is an empty range.
        EXPECT_EQ(ranges[0], std::make_pair(std::int64_t{0}, std::min(c.total, 2 * c.part)));
        std::int64_t end = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, end);
            // The first and last ranges are exempt. The last holds whatever remains and may be
            // shorter than the part size.
            if (i > 0 && i + 1 < ranges.size()) {
                EXPECT_GE(ranges[i].second, c.part);
                EXPECT_EQ(ranges[i].second % kMiB, 0);
                EXPECT_EQ(ranges[i].second, ranges[1].second) << "one size for every range";
            }
            end += ranges[i].second;
        }
        // The lengths add up to the total, and each range begins where the previous ended.
        EXPECT_EQ(end, c.total);
        // −1 marks a case whose last length is not checked.
        if (c.lastLength >= 0) {
            EXPECT_EQ(ranges.back().second, c.lastLength);
        }
    }
}

namespace {

// The service's side of ranged GETs of one object (byte i is i % 251).
struct RangedObject {
    // Byte i is i % 251, the same pattern makeFile writes, so downloaded bytes can be compared
    // with this string directly.
    std::string bytes;
    // The quoted ETag every answer carries. An If-Match header must equal it, or answer() returns
    // 412.
    std::string etag = "\"v1\"";

    // The size is a byte count. Sizes up to 30 MiB are built in memory by these tests.
    explicit RangedObject(std::int64_t size) {
        bytes.resize(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 251);
    }

    // (first, last) of "bytes=FIRST-LAST"
    static std::pair<std::int64_t, std::int64_t> requested(const RecordedRequest& r) {
        // Precondition: the header has the form "bytes=FIRST-LAST". 6 skips "bytes=". A request
        // without Range gives "", and stoll then throws.
        std::string range = r.request.header("Range").value_or("");
        auto dash = range.find('-');
        // Both ends are inclusive, as in HTTP. "bytes=0-10485759" gives (0, 10485759), the first
        // 10 MiB.
        return {std::stoll(range.substr(6, dash - 6)), std::stoll(range.substr(dash + 1))};
    }

    // Answers like a service that honours ranges: 412 on a stale If-Match, otherwise 206 with the
    // requested bytes, a Content-Range that names the full size, and the object's ETag.
    ScriptedAnswer answer(const RecordedRequest& r) const {
        // No If-Match header is not a mismatch, so the first ranged request, which the tests
        // expect to carry none, is always served.
        if (auto match = r.request.header("If-Match"); match && *match != etag)
            return {412, {}, "<Error><Code>PreconditionFailed</Code></Error>", nullptr};
        auto [first, last] = requested(r);
        const auto size = static_cast<std::int64_t>(bytes.size());
        // A range past the end is cut to the last byte. The range 20971520–26214399 of a
        // 24,117,253-byte object returns bytes up to 24117252.
        last = std::min(last, size - 1);
        std::string body = bytes.substr(static_cast<std::size_t>(first),
                                        static_cast<std::size_t>(last + 1 - first));
        return {206,
                {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                       "/" + std::to_string(size)},
                 {"Content-Length", std::to_string(body.size())},
                 {"ETag", etag}},
                body,
                nullptr};
    }
};

}  // namespace

// A 23 MiB + 5 byte object arrives as a first range of 10 MiB and then three ranges of 5 MiB or
// less, sent together. Each later range carries If-Match with the ETag the first answer gave.
TEST_F(TransfersFixture, LargeDownloadArrivesInRangesWithIfMatch) {
    // 24,117,253 bytes: ranges start at 0, 10, 15 and 20 MiB, and the last ends at byte 24117252.
    RangedObject object(23 * kMiB + 5);
    std::atomic<int> inFlight{0}, maxInFlight{0};
    session->respondWith([&](const RecordedRequest& r) {
        int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        // Later ranges answer sooner: they land out of order.
        auto [first, last] = RangedObject::requested(r);
        // The range at 10 MiB is the slowest, so it is written after the ranges behind it and the
        // file must still come out in order.
        std::this_thread::sleep_for(std::chrono::milliseconds(first == 10 * kMiB ? 80 : 10));
        --inFlight;
        return object.answer(r);
    });
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    fs::path dest = dir / "big.bin";
    client.download("b", "big.bin", dest.string(), [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    EXPECT_TRUE(read(dest) == object.bytes);
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});

    auto requests = session->requests();
    // One request per range and nothing more: no HEAD, and no retry.
    ASSERT_EQ(requests.size(), 4u);
    // The first request goes out before the ETag is known, so it carries no If-Match.
    EXPECT_EQ(requests[0].request.header("Range"), "bytes=0-10485759");
    EXPECT_FALSE(requests[0].request.header("If-Match").has_value());
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        rest.push_back(requests[i].request.header("Range").value_or(""));
        EXPECT_EQ(requests[i].request.header("If-Match"), "\"v1\"");
        EXPECT_EQ(requests[i].request.url, "https://acct.r2.cloudflarestorage.com/b/big.bin");
    }
    std::sort(rest.begin(), rest.end());
    // Sorted because the three later ranges are sent at the same time, in no fixed order.
    EXPECT_EQ(rest, (std::vector<std::string>{"bytes=10485760-15728639", "bytes=15728640-20971519",
                                              "bytes=20971520-24117252"}));
    // Three, not four: only three ranges remain after the first, though four may run at once.
    EXPECT_EQ(maxInFlight.load(), 3);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(23 * kMiB + 5, 23 * kMiB + 5));
    std::int64_t previous = 0;
    for (auto [done, total] : reports) {
        // Reports with another total, such as any made before the size was known, are exempt from
        // the monotone check. The bound on done holds for all of them.
        if (total == 23 * kMiB + 5) {
            EXPECT_GE(done, previous) << "monotone once the size is known";
            previous = done;
        }
        EXPECT_LE(done, 23 * kMiB + 5);
    }
}

// Objects of 1 byte, 5 MiB and exactly 10 MiB each fit the first range of up to two part sizes, so
// each takes one request.
TEST_F(TransfersFixture, ObjectsUpToTwoPartSizesTakeOneRequest) {
    // The downloads go to the same path in turn. Each replaces the file the previous one left.
    for (std::int64_t size : {std::int64_t{1}, 5 * kMiB, 10 * kMiB}) {
        SCOPED_TRACE(size);
        RangedObject object(size);
        auto before = session->requests().size();
        session->respondWith([&](const RecordedRequest& r) { return object.answer(r); });
        client.download("b", "k", (dir / "one").string());
        EXPECT_TRUE(read(dir / "one") == object.bytes);
        EXPECT_EQ(session->requests().size(), before + 1);
    }
}

// A 200 answer to the first ranged request, carrying the whole 12 MiB body, completes the download
// in one request.
TEST_F(TransfersFixture, ServerIgnoringRangesAndEmptyObjects) {
    // The whole body in a 200 answer to the ranged request: nothing more is asked for.
    RangedObject object(12 * kMiB);
    // A 200 with the full Content-Length is how a server that ignores Range answers.
    session->answer(200, object.bytes, {{"Content-Length", std::to_string(12 * kMiB)}});
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    auto record = [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    };
    client.download("b", "k", (dir / "whole").string(), record);
    EXPECT_TRUE(read(dir / "whole") == object.bytes);
    EXPECT_EQ(session->requests().size(), 1u);
    EXPECT_EQ(reports.back(), std::make_pair(12 * kMiB, 12 * kMiB));

    // An empty object has no byte 0: the range is refused and a plain GET fetches it.
    session->answer(416, "<Error><Code>InvalidRange</Code></Error>");
    // The 416 above is queued first. Together they expect a ranged try that is refused, then a
    // plain GET with no Range header.
    session->answer(200, "", {{"Content-Length", "0"}});
    client.download("b", "empty", (dir / "empty").string(), record);
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Index 1 is the ranged try at the empty object, index 2 the plain GET. Index 0 belongs to the
    // earlier download.
    EXPECT_TRUE(requests[1].request.header("Range").has_value());
    EXPECT_FALSE(requests[2].request.header("Range").has_value());
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(filesInDir(), (std::vector<fs::path>{"empty", "whole"}));
}

// Each case breaks the ranges after the first in one way. The download must throw the stated
// message without retrying, and leave the old file and no temporary file.
TEST_F(TransfersFixture, ChangedObjectOrWrongRangeFailsAtOnceAndKeepsTheOldFile) {
    fs::path dest = dir / "keep.bin";
    std::ofstream(dest) << "precious";
    RangedObject object(30 * kMiB);
    struct Case {
        const char* name;
        std::function<ScriptedAnswer(const RecordedRequest&)> later;  // ranges after the first
        std::string error;
    };
    // Cases: a 412 from a service that checks If-Match; a 200 whole body to a later range; a
    // different ETag from one that ignores If-Match; and a Content-Range naming another size. Each
    // one means the ranges can no longer be joined into one object.
    for (const Case& c : std::vector<Case>{
             {"replaced",
              [&](const RecordedRequest& r) {
                  // What a service does when If-Match no longer holds.
                  EXPECT_EQ(r.request.header("If-Match"), "\"v1\"");
                  return ScriptedAnswer{
                      412, {}, "<Error><Code>PreconditionFailed</Code></Error>", nullptr};
              },
              "The object changed during the download"},
             {"whole body to a later range",
              [&](const RecordedRequest&) {
                  return ScriptedAnswer{200, {}, "short", nullptr};
              },
              "Unexpected response: The server sent a different byte range than asked for"},
             {"If-Match ignored, another version's ETag",
              [&](const RecordedRequest& r) {
                  // The service does not check If-Match and sends another version.
                  ScriptedAnswer a = object.answer(r);
                  for (auto& [name, value] : a.headers)
                      if (name == "ETag") value = "\"v2\"";
                  return a;
              },
              "The object changed during the download"},
             {"another size",
              [&](const RecordedRequest& r) {
                  ScriptedAnswer a = object.answer(r);
                  for (auto& [name, value] : a.headers)
                      if (name == "Content-Range")
                          value = value.substr(0, value.find('/')) + "/99999999";
                  return a;
              },
              "The object changed during the download"},
         }) {
        SCOPED_TRACE(c.name);
        // Counts answers to the later ranges. At most four means no range was asked for twice.
        std::atomic<int> later{0};
        session->respondWith([&](const RecordedRequest& r) {
            // The first range is answered normally so the client learns the ETag and size, and
            // only what follows comes from the case.
            if (RangedObject::requested(r).first == 0) return object.answer(r);
            ++later;
            return c.later(r);
        });
        try {
            client.download("b", "k", dest.string());
            ADD_FAILURE();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // Four bounds the later ranges: the 30 MiB object has five ranges, and four can be in
        // flight when one fails.
        EXPECT_LE(later.load(), 4) << "no retry: at most one attempt per range in flight";
        EXPECT_EQ(read(dest), "precious");
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{"keep.bin"});
    }
}

// A key whose folders pass through a symbolic link inside the chosen download folder must be
// refused before any request, and nothing may be written where the link points. A link that is the
// chosen folder itself is followed.
TEST_F(TransfersFixture, NothingIsWrittenThroughALinkBelowTheChosenFolder) {
    // dest/sub -> ../outside: the key "sub/y.txt" would land in outside/y.txt.
    fs::create_directories(dir / "dest");
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "y.txt") << "precious";
    // dest/sub points to ../outside, so "sub/y.txt" would otherwise overwrite outside/y.txt.
    fs::create_directory_symlink("../outside", dir / "dest" / "sub");
    std::ofstream(dir / "plain") << "a file";
    fs::create_directories(dir / "dest" / "deep");
    // A link to a file used as a folder name in the key, with "../../" leading back to the test
    // folder.
    fs::create_symlink("../../plain", dir / "dest" / "deep" / "file-link");
    struct Case {
        const char* relative;
        const char* error;
    };
    // Each expected error is matched as a substring, since the full message also contains the test
    // folder's path.
    for (const Case& c : std::vector<Case>{
             {"sub/y.txt",
              "/dest/sub\" is a symbolic link: nothing is written through links "
              "inside the download folder"},
             {"deep/file-link/y.txt", "/dest/deep/file-link\" is a symbolic link"},
             {"../outside/y.txt", "is not a folder name a file may be put in"},
         }) {
        SCOPED_TRACE(c.relative);
        try {
            // DownloadTarget takes the chosen folder and a key-relative path, so the checks apply
            // to the part below that folder.
            client.download("b", "k", DownloadTarget{(dir / "dest").string(), c.relative});
            ADD_FAILURE() << "downloaded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(session->requests().empty()) << "refused before anything is sent";
    EXPECT_EQ(read(dir / "outside" / "y.txt"), "precious");
    EXPECT_EQ(read(dir / "plain"), "a file");

    // The chosen folder itself may be reached through a link (the user pointed there), and
    // missing folders below it are made.
    fs::create_directory_symlink("outside", dir / "chosen");
    // The folders a and b do not exist yet under outside. The download is expected to make them.
    session->answer(200, "new", {{"Content-Length", "3"}});
    client.download("b", "k", DownloadTarget{(dir / "chosen").string(), "a/b/y.txt"});
    EXPECT_EQ(read(dir / "outside" / "a" / "b" / "y.txt"), "new");
    EXPECT_EQ(read(dir / "outside" / "y.txt"), "precious");
}

// The completion request gets no reply. The client must then ask the service what happened,
// listing the upload's parts with a GET, and, if the upload is gone, compare the object's ETag
// from a HEAD. Only an ETag proving the object was stored counts as success without an abort.
TEST_F(TransfersFixture, CompletionWithoutAnAnswerAsksTheServiceBeforeAborting) {
    std::string path = makeFile("dropped.bin", 10 * kMiB);
    // What the service stores from the two parts: parts whose ETags are the MD5s of their
    // bytes (each is checked against the file), and an object whose ETag is the MD5 of those.
    const std::string bytes = read(path);
    // Each part's ETag is the quoted hex MD5 of its bytes, so the client can compare it with the
    // file.
    const std::string e1 = "\"" + crypto::hex(crypto::md5(bytes.substr(0, 5 * kMiB))) + "\"";
    const std::string e2 = "\"" + crypto::hex(crypto::md5(bytes.substr(5 * kMiB))) + "\"";
    std::string digests;
    for (const std::string& e : {e1, e2}) {
        // Skips the opening quote and turns 32 hex digits into 16 raw bytes, two digits at a time.
        for (std::size_t i = 1; i < 33; i += 2)
            digests.push_back(static_cast<char>(std::stoi(e.substr(i, 2), nullptr, 16)));
    }
    // The multipart ETag is the MD5 of both parts' raw digests followed by "-2", the number of
    // parts.
    const std::string stored = "\"" + crypto::hex(crypto::md5(digests)) + "-2\"";
    struct Case {
        const char* name;
        ScriptedAnswer listParts;
        ScriptedAnswer head;
        bool succeeds;
    };
    const std::string noSuchUpload = "<Error><Code>NoSuchUpload</Code></Error>";
    // Cases: upload gone and the stored ETag matches, so success; listing still shows the upload,
    // so it was not completed; upload gone but another object under the key; and a failed listing,
    // so the outcome is unknown. Every case but the first throws the transport error and aborts.
    for (const Case& c : std::vector<Case>{
             {"stored",
              {404, {}, noSuchUpload, nullptr},
              {200, {{"ETag", stored}}, "", nullptr},
              true},
             {"still open", {200, {}, "<ListPartsResult/>", nullptr}, {}, false},
             {"gone, another object under the key",
              {404, {}, noSuchUpload, nullptr},
              {200, {{"ETag", "\"other\""}}, "", nullptr},
              false},
             {"unknown", {500, {}, "", nullptr}, {}, false},
         }) {
        SCOPED_TRACE(c.name);
        // A new session per case, so the request record starts empty and client.httpSession must
        // point at it.
        session = std::make_shared<ScriptedSession>();
        client.httpSession = session;
        session->respondWith([&](const RecordedRequest& r) {
            if (isPart(r))
                return ScriptedAnswer{200, {{"ETag", partNumberOf(r) == 1 ? e1 : e2}}, "", nullptr};
            // Status 0 with an exception: the transport throws this TransportError in place of an
            // answer.
            if (isComplete(r))
                return ScriptedAnswer{
                    0, {}, {}, std::make_exception_ptr(TransportError(52, "Empty reply"))};
            // Only the part listing is a GET in an upload, and only the object check is a HEAD.
            if (r.request.method == "GET") return c.listParts;
            if (r.request.method == "HEAD") return c.head;
            return acceptAll(r);
        });
        // The transport error reaches the caller in every case that cannot prove the object was
        // stored.
        if (c.succeeds) {
            EXPECT_NO_THROW(client.upload(path, "b", "dropped.bin", std::nullopt));
        } else {
            EXPECT_THROW(client.upload(path, "b", "dropped.bin", std::nullopt), TransportError);
        }
        auto requests = session->requests();
        const auto aborts = std::count_if(requests.begin(), requests.end(), isAbort);
        // An abort would delete the parts of an upload that may in fact have been completed, so it
        // must be sent only when the object is shown not to be there.
        EXPECT_EQ(aborts, c.succeeds ? 0 : 1);
        auto listing = std::find_if(requests.begin(), requests.end(),
                                    [](auto& r) { return r.request.method == "GET"; });
        ASSERT_NE(listing, requests.end());
        // The listing names the same percent-encoded upload id the completion used.
        EXPECT_NE(listing->request.url.find("uploadId=up%2F1"), std::string::npos)
            << listing->request.url;
    }
}

// When answers carry no ETag, a matching Last-Modified on every range ties the ranges together
// with no If-Match. A different Last-Modified fails the download. Without either header the object
// is fetched again in one plain GET.
TEST_F(TransfersFixture, WithoutAnETagRangesAreTiedByLastModifiedOrComeInOneStream) {
    RangedObject object(23 * kMiB);
    fs::path dest = dir / "big.bin";
    // Drops the ETag; replaces Last-Modified as `lastModified` says for each request.
    auto withoutETag = [&](const RecordedRequest& r, const char* lastModified) {
        // Starts from the normal ranged answer and drops the ETag from its headers.
        ScriptedAnswer a = object.answer(r);
        std::erase_if(a.headers, [](auto& h) { return h.first == "ETag"; });
        if (lastModified) a.headers.emplace_back("Last-Modified", lastModified);
        return a;
    };
    const char* monday = "Mon, 07 Dec 2026 10:00:00 GMT";
    const char* tuesday = "Tue, 08 Dec 2026 10:00:00 GMT";

    // Same Last-Modified everywhere: ranges as usual, and no If-Match.
    session->respondWith([&](const RecordedRequest& r) { return withoutETag(r, monday); });
    // First and three later ranges, four requests, none with If-Match, since there is no ETag to
    // match.
    client.download("b", "k", dest.string());
    EXPECT_TRUE(read(dest) == object.bytes);
    auto requests = session->requests();
    EXPECT_EQ(requests.size(), 4u);
    for (auto& r : requests)
        EXPECT_FALSE(r.request.header("If-Match").has_value());

    // A later range of another Last-Modified.
    session->respondWith([&](const RecordedRequest& r) {
        return withoutETag(r, RangedObject::requested(r).first == 0 ? monday : tuesday);
    });
    // The second download fails as soon as a later range carries another Last-Modified.
    try {
        client.download("b", "k", dest.string());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The object changed during the download");
    }
    // The file from the first download stays, since the failed one never replaced it.
    EXPECT_TRUE(read(dest) == object.bytes) << "the earlier download stays";

    // Neither: the object comes again in one plain GET.
    session = std::make_shared<ScriptedSession>();
    client.httpSession = session;
    // No Range header means the follow-up plain GET, answered with the whole object.
    session->respondWith([&](const RecordedRequest& r) {
        if (!r.request.header("Range"))
            return ScriptedAnswer{200,
                                  {{"Content-Length", std::to_string(object.bytes.size())}},
                                  object.bytes,
                                  nullptr};
        return withoutETag(r, nullptr);
    });
    fs::remove(dest);
    client.download("b", "k", dest.string());
    EXPECT_TRUE(read(dest) == object.bytes);
    requests = session->requests();
    // The ranged first answer, with neither validator, followed by the plain GET. No later ranges
    // are asked for.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].request.header("Range").has_value());
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});
}

// Each ranged request limits how many bytes its answer may write to the length it asked for. Only
// the first request may take a 200 whole-object answer; later ones accept only 206.
TEST_F(TransfersFixture, RangeAnswersAreLimitedToTheRangeAsked) {
    RangedObject object(23 * kMiB + 5);
    session->respondWith([&](const RecordedRequest& r) { return object.answer(r); });
    client.download("b", "k", (dir / "big.bin").string());
    for (const RecordedRequest& r : session->requests()) {
        auto [first, last] = RangedObject::requested(r);
        SCOPED_TRACE(first);
        // sink.limit is the inclusive range length, for example 10,485,760 for bytes 0–10485759.
        EXPECT_EQ(r.sink.limit, last + 1 - first);
        // The first request takes a whole-object answer in full (a server that ignores
        // ranges); every later one only a 206.
        EXPECT_EQ(r.sink.partialOnly, first != 0);
    }

    // A later range answered with the whole 23 MiB object: none of it is written.
    std::atomic<std::int64_t> largest{0};
    // A later range answered with the whole object must fail before any of it is written. The
    // responder samples the temporary file's size while that answer is prepared.
    session->respondWith([&](const RecordedRequest& r) {
        if (RangedObject::requested(r).first == 0) return object.answer(r);
        // Looks for the ".vandrel-" temporary file and keeps the largest size seen during the
        // later requests.
        for (auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with(".vandrel-"))
                largest = std::max<std::int64_t>(largest, entry.file_size());
        return ScriptedAnswer{
            200, {{"Content-Length", std::to_string(object.bytes.size())}}, object.bytes, nullptr};
    });
    // R2Error is expected: a 200 body answering a later range is not accepted.
    EXPECT_THROW(client.download("b", "k", (dir / "again.bin").string()), R2Error);
    // At most the first 10 MiB range was ever written. The 23 MiB body never reached the file.
    EXPECT_LE(largest.load(), 10 * kMiB) << "only the first answer's bytes were ever written";
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});
}

namespace {

// Downloads recorded in a list of unfinished transfers: a 30 MiB object arrives as 0-10 MiB,
// then ranges of 5 MiB.
struct ResumedDownloads : TransfersFixture {
    // Kept beside the test folder, not inside it, so filesInDir() never lists the record file.
    std::string listPath;
    // Shared with the client through client.unfinished, so a stopped download is recorded here and
    // the next run can find it.
    std::shared_ptr<UnfinishedTransfers> list;
    fs::path dest;

    // The list starts empty, the client owner is set, and the destination holds old content that
    // must survive every stop.
    void SetUp() override {
        TransfersFixture::SetUp();
        listPath = dir.string() + "-list/unfinished";
        fs::remove_all(fs::path(listPath).parent_path());
        list = std::make_shared<UnfinishedTransfers>(listPath);
        client.unfinished = list;
        // Recorded as each download's account. The test below checks for it in the record.
        client.owner = "acct-uuid";
        dest = dir / "big.bin";
        std::ofstream(dest) << "precious";
    }
    void TearDown() override {
        fs::remove_all(fs::path(listPath).parent_path());
        TransfersFixture::TearDown();
    }

    // An object of 30 MiB with a plain MD5 ETag, its bytes made by `byte`.
    static RangedObject object(const std::function<char(std::size_t)>& byte) {
        // 30 MiB with the fixture's 5 MiB parts: a 10 MiB first range, then ranges at 10, 15, 20
        // and 25 MiB.
        RangedObject o(30 * kMiB);
        for (std::size_t i = 0; i < o.bytes.size(); ++i)
            o.bytes[i] = byte(i);
        // The plain MD5 of the whole content, which lets kept bytes be checked by hashing the
        // whole file, as the damaged-bytes case shows.
        o.etag = "\"" + crypto::hex(crypto::md5(o.bytes)) + "\"";
        return o;
    }

    // Answers ranged GETs, and HEADs, of `o`.
    void serve(const RangedObject& o) {
        // Captures o by reference: the object must outlive the downloads that use this responder.
        session->respondWith([&o](const RecordedRequest& r) {
            if (r.request.method != "HEAD") return o.answer(r);
            // A HEAD is answered like a GET: 412 on a stale If-Match, otherwise the ETag and full
            // length with no body.
            if (auto match = r.request.header("If-Match"); match && *match != o.etag)
                return ScriptedAnswer{412, {}, "", nullptr};
            return ScriptedAnswer{
                200,
                {{"ETag", o.etag}, {"Content-Length", std::to_string(o.bytes.size())}},
                "",
                nullptr};
        });
    }

    // Downloads `o` one range at a time and stops when the range at `stopAt` is asked for.
    void interrupt(const RangedObject& o, std::int64_t stopAt) {
        // The stop source is local. It is only needed until the download throws, which happens
        // before this function returns.
        std::stop_source source;
        // Ranges then go one at a time, so exactly the ranges before stopAt are written when the
        // stop comes. This setting stays on the client after the call returns.
        client.options.partConcurrency = 1;
        session->respondWith([&](const RecordedRequest& r) {
            // Answers normally until the range starting at stopAt, then stops and throws
            // CancelledError as the transport would.
            if (RangedObject::requested(r).first != stopAt) return o.answer(r);
            source.request_stop();
            return ScriptedAnswer{0, {}, {}, std::make_exception_ptr(CancelledError())};
        });
        EXPECT_THROW(client.download("b", "k", dest.string(), {}, source.get_token()),
                     CancelledError);
    }

    // "METHOD RANGE IF-MATCH" of every request since `from`.
    std::vector<std::string> requestsSince(std::size_t from) const {
        // Formats each request as "METHOD RANGE IF-MATCH", with "-" for a missing header, so whole
        // sequences can be compared as strings.
        std::vector<std::string> out;
        auto all = session->requests();
        for (std::size_t i = from; i < all.size(); ++i) {
            const HttpRequest& r = all[i].request;
            out.push_back(r.method + " " + r.header("Range").value_or("-") + " " +
                          r.header("If-Match").value_or("-"));
        }
        return out;
    }
};

}  // namespace

// Each case stops a 30 MiB download after its first 20 MiB, changes something, and downloads
// again. It then checks which requests the second run sends, that the final file matches, and that
// the record is gone.
TEST_F(ResumedDownloads, StoppedDownloadIsContinuedOrStartedOverAsTheCaseDemands) {
    const RangedObject first = object([](std::size_t i) { return static_cast<char>(i % 251); });
    const RangedObject second =
        object([](std::size_t i) { return static_cast<char>(i * 7 % 253); });
    // v1 and v2 are the MD5 ETags of two different contents of the same size.
    const std::string v1 = first.etag, v2 = second.etag;
    // The five ranges of 30 MiB with 5 MiB parts, as inclusive byte strings.
    const std::string r0 = "bytes=0-10485759", r10 = "bytes=10485760-15728639",
                      r15 = "bytes=15728640-20971519", r20 = "bytes=20971520-26214399",
                      r25 = "bytes=26214400-31457279";
    struct Case {
        const char* name;
        // Between the runs: changes the temporary file (found in the list), the client or
        // the object served.
        std::function<const RangedObject*(const UnfinishedDownload&)> between;
        std::vector<std::string> requests;  // of the second run, in order
        std::int64_t kept;                  // no report is lower (-1: not checked)
    };
    // The continued case needs only ranges 20 and 25. With 6 MiB parts the cut changes to 20–24
    // and 24–30 MiB. A replaced object fails its first kept range with 412 and starts again at 0
    // under the new ETag.
    const std::vector<Case> cases{
        {"continued: only the missing ranges, tied to the recorded ETag",
         [&](const UnfinishedDownload&) { return &first; },
         {"GET " + r20 + " " + v1, "GET " + r25 + " " + v1},
         20 * kMiB},
        {"continued with another part size: only the bytes not kept",
         [&](const UnfinishedDownload&) {
             // Changing the part size between runs gives new boundaries, yet only bytes from 20
             // MiB on are asked for.
             client.options.partSize = 6 * kMiB;  // ranges 0-12, 12-18, 18-24, 24-30 MiB
             return &first;
         },
         {"GET bytes=20971520-25165823 " + v1, "GET bytes=25165824-31457279 " + v1},
         20 * kMiB},
        {"the object replaced since: the 412 starts it over",
         [&](const UnfinishedDownload&) { return &second; },
         {"GET " + r20 + " " + v1, "GET " + r0 + " -", "GET " + r10 + " " + v2,
          "GET " + r15 + " " + v2, "GET " + r20 + " " + v2, "GET " + r25 + " " + v2},
         -1},
        {"kept bytes damaged: the whole file is hashed, the mismatch starts it over",
         [&](const UnfinishedDownload& d) {
             // Changes one kept byte at 12 MiB without changing the file's size, so only hashing
             // the content can find it.
             std::fstream f(d.temporary, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(12 * kMiB);
             f.put('\x7f');
             return &first;
         },
         {"GET " + r20 + " " + v1, "GET " + r25 + " " + v1, "GET " + r0 + " -",
          "GET " + r10 + " " + v1, "GET " + r15 + " " + v1, "GET " + r20 + " " + v1,
          "GET " + r25 + " " + v1},
         -1},
        {"every byte already kept: one HEAD asks whether the object is the same",
         [&](const UnfinishedDownload& d) {
             // Completes the temporary file by hand and records the last 10 MiB as done, so
             // nothing is missing and a HEAD alone confirms the object.
             std::fstream f(d.temporary, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(20 * kMiB);
             f.write(first.bytes.data() + 20 * kMiB, 10 * kMiB);
             f.close();
             // Marks offset 20 MiB, length 10 MiB, as done in the record.
             list->addDone(d.temporary, 20 * kMiB, 10 * kMiB);
             return &first;
         },
         {"HEAD - " + v1},
         -1},
        {"resume off: started over",
         [&](const UnfinishedDownload&) {
             // resume = false ignores the record: the download starts at byte 0 with no HEAD.
             client.resume = false;
             return &first;
         },
         {"GET " + r0 + " -", "GET " + r10 + " " + v1, "GET " + r15 + " " + v1,
          "GET " + r20 + " " + v1, "GET " + r25 + " " + v1},
         -1},
        {"temporary file cut short: started over",
         [&](const UnfinishedDownload& d) {
             // A temporary file shorter than the recorded total cannot hold the kept ranges, so
             // the download starts over.
             fs::resize_file(d.temporary, 20 * kMiB);
             return &first;
         },
         {"GET " + r0 + " -", "GET " + r10 + " " + v1, "GET " + r15 + " " + v1,
          "GET " + r20 + " " + v1, "GET " + r25 + " " + v1},
         -1},
        {"temporary file gone: started over",
         [&](const UnfinishedDownload& d) {
             fs::remove(d.temporary);
             return &first;
         },
         {"GET " + r0 + " -", "GET " + r10 + " " + v1, "GET " + r15 + " " + v1,
          "GET " + r20 + " " + v1, "GET " + r25 + " " + v1},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.resume = true;
        client.options.partSize = 5 * kMiB;
        // Every case first stops at the range starting at 20 MiB, leaving ranges 0, 10 and 15, or
        // 20 MiB, kept.
        interrupt(first, 20 * kMiB);
        // Stopped: the destination as it was, the record and its temporary file kept.
        EXPECT_EQ(read(dest), "precious");
        // Loaded as a copy, so d stays valid while between() changes the file and the list.
        const UnfinishedList stopped = list->load();
        ASSERT_EQ(stopped.downloads.size(), 1u);
        const UnfinishedDownload& d = stopped.downloads[0];
        EXPECT_EQ(d.account, "acct-uuid");
        EXPECT_EQ(d.destination, dest.string());
        EXPECT_EQ(d.etag, v1);
        EXPECT_EQ(d.total, 30 * kMiB);
        EXPECT_EQ(d.bytesDone(), 20 * kMiB);
        EXPECT_EQ(fs::path(d.temporary).parent_path(), dir);
        // The temporary file already has the full 30 MiB size, with the kept ranges written at
        // their offsets.
        ASSERT_EQ(fs::file_size(d.temporary), static_cast<std::uintmax_t>(30 * kMiB));

        // between() may change the client, the temporary file or the list, and returns the object
        // the second run is served.
        const RangedObject* served = c.between(d);
        const std::size_t before = session->requests().size();
        serve(*served);
        std::mutex mutex;
        std::vector<std::int64_t> reports;
        client.download("b", "k", dest.string(), [&](std::int64_t done, std::int64_t) {
            std::lock_guard lock(mutex);
            reports.push_back(done);
        });
        // The exact order holds because partConcurrency is still 1 from interrupt().
        EXPECT_EQ(requestsSince(before), c.requests);
        EXPECT_TRUE(read(dest) == served->bytes);
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});
        EXPECT_TRUE(list->load().downloads.empty());
        // In the continued cases no report falls below the 20 MiB already kept.
        if (c.kept >= 0) {
            ASSERT_FALSE(reports.empty());
            EXPECT_GE(*std::min_element(reports.begin(), reports.end()), c.kept);
        }
        // Restores the old content, so the next case again checks that a stop leaves it.
        std::ofstream(dest) << "precious";
    }
}

// When the range at 15 MiB fails, a 404 or a 412 means the object is gone or changed, so the
// record and the temporary file are removed. A network failure keeps both for a later
// continuation, until discardDownload removes them.
TEST_F(ResumedDownloads, FailuresThatCannotBeContinuedLeaveNothingBehind) {
    const RangedObject o = object([](std::size_t i) { return static_cast<char>(i % 251); });
    struct Case {
        const char* name;
        ScriptedAnswer answer;  // to the range at 15 MiB
        bool kept;
    };
    for (const Case& c : std::vector<Case>{
             {"object deleted", {404, {}, "<Error><Code>NoSuchKey</Code></Error>", nullptr}, false},
             {"object replaced", {412, {}, "", nullptr}, false},
             {"network failure",
              {0, {}, {}, std::make_exception_ptr(TransportError(7, "refused"))},
              true},
         }) {
        SCOPED_TRACE(c.name);
        // One range at a time, so the ranges at 0 and 10 MiB (15 MiB in all) are written before
        // the failing one.
        client.options.partConcurrency = 1;
        session->respondWith([&](const RecordedRequest& r) {
            return RangedObject::requested(r).first == 15 * kMiB ? c.answer : o.answer(r);
        });
        EXPECT_ANY_THROW(client.download("b", "k", dest.string()));
        EXPECT_EQ(read(dest), "precious");
        const auto downloads = list->load().downloads;
        // The kept case leaves the destination and the temporary file, hence two entries in the
        // folder.
        if (c.kept) {
            ASSERT_EQ(downloads.size(), 1u);
            EXPECT_EQ(downloads[0].bytesDone(), 15 * kMiB);
            EXPECT_EQ(filesInDir().size(), 2u);
            // discardDownload returns true here because a record existed. Afterwards the list and
            // the folder look as in the other cases.
            EXPECT_TRUE(client.discardDownload("b", "k", DownloadTarget::ofPath(dest.string())));
        }
        EXPECT_TRUE(list->load().downloads.empty());
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});
    }
}

TEST_F(ResumedDownloads, StaleDownloadsAreDiscardedButNeverAFileOfTheUsersOrOneInUse) {
    // Writes a small file and adds a record naming it as a download's temporary file, started at
    // the given time.
    auto recorded = [&](const std::string& name, std::int64_t started) {
        std::ofstream(dir / name) << "bytes";
        UnfinishedDownload d;
        // The list is shared by accounts, and cleanup is expected to act on records of any
        // account.
        d.account = "someone-else";  // a download needs no account to be cleaned up
        d.bucket = "b";
        d.key = name;
        d.destination = (dir / "x").string();
        d.temporary = (dir / name).string();
        d.etag = "\"e\"";
        d.total = 5;
        d.started = started;
        list->put(d);
    };
    // Started at 100, before the cutoff of 1000 used below: stale, with a name of the kind
    // downloads make.
    recorded(".vandrel-Old001.part", 100);
    // Its record is removed but the file stays, because downloads never name a file like this.
    recorded("notes.txt", 100);              // a name downloads never make: only forgotten
    recorded(".vandrel-Busy01.part", 100);   // being written by another download
    recorded(".vandrel-New001.part", 5000);  // recent
    // Holds an exclusive flock on the file, as a download still writing it would. The stale
    // cleanup must then leave both the file and its record.
    const int busy = ::open((dir / ".vandrel-Busy01.part").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    // Returns 2: the record of Old001, whose file is deleted, and the record of notes.txt, whose
    // file is kept. Busy is locked and New started after the cutoff.
    EXPECT_EQ(R2Client::discardStaleDownloads(*list, 1000), 2);
    ::close(busy);
    EXPECT_EQ(filesInDir(), (std::vector<fs::path>{".vandrel-Busy01.part", ".vandrel-New001.part",
                                                   "big.bin", "notes.txt"}));
    std::vector<std::string> left;
    for (const auto& d : list->load().downloads)
        left.push_back(d.key);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".vandrel-Busy01.part", ".vandrel-New001.part"}));
}

namespace {

// The ETag a multipart upload cut into parts of `sizes` bytes gives `bytes`.
std::string multipartETag(const std::string& bytes, const std::vector<std::int64_t>& sizes) {
    // The multipart ETag: the MD5 of each part's raw digest joined in order, hashed again, then
    // "-" and the part count. The sizes must add up to the length of bytes.
    std::string digests;
    std::size_t offset = 0;
    for (std::int64_t size : sizes) {
        digests += crypto::md5(std::string_view(bytes).substr(offset, size));
        offset += static_cast<std::size_t>(size);
    }
    return "\"" + crypto::hex(crypto::md5(digests)) + "-" + std::to_string(sizes.size()) + "\"";
}

// The part a HEAD asks about (0: none).
int headPartOf(const RecordedRequest& r) {
    // 0 for a GET, or for a HEAD without partNumber, so counting by part number ignores them.
    return r.request.method == "HEAD" && isPart(r) ? partNumberOf(r) : 0;
}

// A HEAD with partNumber as S3 and R2 answer it, for an object stored in parts of `sizes`
// under `etag`.
ScriptedAnswer partHead(const RecordedRequest& r, const std::string& etag,
                        const std::vector<std::int64_t>& sizes) {
    // Gives 412 on a stale If-Match and 416 for a part number outside 1…count. Otherwise 206 with
    // the part's size, the parts count and the ETag.
    if (auto match = r.request.header("If-Match"); match && *match != etag)
        return {412, {}, "", nullptr};
    const auto number = static_cast<std::size_t>(headPartOf(r));
    if (number < 1 || number > sizes.size()) return {416, {}, "", nullptr};
    return {206,
            {{"Content-Length", std::to_string(sizes[number - 1])},
             {"x-amz-mp-parts-count", std::to_string(sizes.size())},
             {"ETag", etag}},
            "",
            nullptr};
}

}  // namespace

// A 23 MiB object uploaded in parts arrives in ranges of other boundaries (10, 5, 5, 3 MiB);
// before it replaces the old file, its bytes are checked along the parts the service tells.
TEST_F(TransfersFixture, MultipartObjectIsCheckedByItsParts) {
    // Three ways to cut the same 23 MiB: equal 8 MiB parts with a shorter last, a bigger first
    // part, and the other cut used in the If-Match-ignored case.
    const std::vector<std::int64_t> uniform{8 * kMiB, 8 * kMiB, 7 * kMiB};
    const std::vector<std::int64_t> firstBigger{11 * kMiB, 6 * kMiB, 6 * kMiB};
    const std::vector<std::int64_t> anotherCut{9 * kMiB, 9 * kMiB, 5 * kMiB};
    fs::path dest = dir / "big.bin";
    std::stop_source stop;
    // Parts 2 and 3 are asked at once; a failure of part 3 waits until part 2 was asked, so
    // that both are always on record.
    std::shared_ptr<ScriptedSession> scripted;
    // Polls the record for up to five seconds until part 2's HEAD appears. It returns either way,
    // so a missing HEAD shows up in the asked list instead of hanging the test.
    auto afterPart2 = [&] {
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < deadline;) {
            auto requests = scripted->requests();
            if (std::any_of(requests.begin(), requests.end(),
                            [](auto& r) { return headPartOf(r) == 2; }))
                return;
            std::this_thread::sleep_for(1ms);
        }
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> parts;  // how the object was uploaded
        bool corrupt;                     // one byte of the range at 15 MiB arrives altered
        std::function<ScriptedAnswer(const RecordedRequest&, const std::string& etag)> head;
        std::vector<int> asked;  // the parts HEAD asked about, in order of number
        const char* error;       // what the download throws (null: it succeeds)
    };
    auto serves = [](const std::vector<std::int64_t>& sizes) {
        return [sizes](const RecordedRequest& r, const std::string& etag) {
            return partHead(r, etag, sizes);
        };
    };
    const char* mismatch = "The downloaded data does not match the object.";
    // With equal parts and a parts count, part 1's size gives every cut. A bigger first part needs
    // every size. A failed, refused or inconsistent answer falls back to size only. A stop while
    // asking cancels, and a mismatch throws the verify error.
    const std::vector<Case> cases{
        {"parts of one size, intact: part 1's size is enough",
         uniform,
         false,
         serves(uniform),
         {1},
         nullptr},
        {"parts of one size, a byte corrupted: every part asked, then the verify error",
         uniform,
         true,
         serves(uniform),
         {1, 2, 3},
         mismatch},
        {"part 1 bigger than the rest, intact: verified after every part's size",
         firstBigger,
         false,
         serves(firstBigger),
         {1, 2, 3},
         nullptr},
        {"part 1 bigger than the rest, a byte corrupted: the verify error",
         firstBigger,
         true,
         serves(firstBigger),
         {1, 2, 3},
         mismatch},
        {"partNumber ignored (the whole object, no parts count): size only, corruption unseen",
         uniform,
         true,
         [](const RecordedRequest&, const std::string& etag) {
             return ScriptedAnswer{
                 200, {{"Content-Length", std::to_string(23 * kMiB)}, {"ETag", etag}}, "", nullptr};
         },
         {1},
         nullptr},
        {"partNumber refused (501): size only, corruption unseen",
         uniform,
         true,
         [](const RecordedRequest&, const std::string&) {
             return ScriptedAnswer{501, {}, "<Error><Code>NotImplemented</Code></Error>", nullptr};
         },
         {1},
         nullptr},
        {"parts count other than the ETag's: size only",
         uniform,
         true,
         [&](const RecordedRequest& r, const std::string& etag) {
             return partHead(r, etag, {12 * kMiB, 11 * kMiB});
         },
         {1},
         nullptr},
        {"object replaced meanwhile (412): size only",
         uniform,
         false,
         [](const RecordedRequest&, const std::string&) {
             return ScriptedAnswer{412, {}, "", nullptr};
         },
         {1},
         nullptr},
        {"If-Match ignored, the new version's parts: size only, no false failure",
         uniform,
         false,
         [&](const RecordedRequest& r, const std::string& etag) {
             // Sizes that add up to the file but cut it elsewhere, under another ETag.
             ScriptedAnswer a = partHead(r, etag, anotherCut);
             for (auto& [name, value] : a.headers)
                 if (name == "ETag") value = "\"0123456789abcdef0123456789abcdef-3\"";
             return a;
         },
         {1},
         nullptr},
        {"a network failure asking part 3: size only",
         firstBigger,
         true,
         [&](const RecordedRequest& r, const std::string& etag) {
             if (headPartOf(r) != 3) return partHead(r, etag, firstBigger);
             afterPart2();
             return ScriptedAnswer{
                 0, {}, {}, std::make_exception_ptr(TransportError(7, "refused"))};
         },
         {1, 2, 3},
         nullptr},
        {"stopped while the parts' sizes are asked: cancelled",
         firstBigger,
         false,
         [&](const RecordedRequest& r, const std::string& etag) {
             if (headPartOf(r) != 3) return partHead(r, etag, firstBigger);
             afterPart2();
             stop.request_stop();
             return ScriptedAnswer{0, {}, {}, std::make_exception_ptr(CancelledError())};
         },
         {1, 2, 3},
         "Cancelled"},
    };
    // Every case starts from a fresh stop source, session and counts, and the old content in the
    // destination.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop = std::stop_source();
        std::ofstream(dest) << "precious";
        RangedObject object(23 * kMiB);
        // The object's ETag follows the case's part cut, so the part sizes asked for must match
        // it.
        object.etag = multipartETag(object.bytes, c.parts);
        std::string arrived = object.bytes;
        // The expected file content carries the same flipped byte that the range at 15 MiB
        // delivers.
        if (c.corrupt) arrived[15 * kMiB + 1234] ^= 0x20;
        session = scripted = std::make_shared<ScriptedSession>();
        client.httpSession = session;
        client.verifyCounts = std::make_shared<VerifyCounts>();
        session->respondWith([&](const RecordedRequest& r) {
            if (r.request.method == "HEAD") return c.head(r, object.etag);
            ScriptedAnswer a = object.answer(r);
            // Offset 1234 in the range at 15 MiB is byte 15 MiB + 1234 of the object.
            if (c.corrupt && RangedObject::requested(r).first == 15 * kMiB) a.body[1234] ^= 0x20;
            return a;
        });
        std::string error;
        try {
            client.download("b", "big.bin", dest.string(), {}, stop.get_token());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error ? c.error : "");
        if (c.error) {
            EXPECT_EQ(read(dest), "precious");
        } else {
            EXPECT_TRUE(read(dest) == arrived);
        }
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"}) << "no temporary file left";
        // A download that lands counts once: by size only in the cases named so.
        const bool bySize = std::string_view(c.name).find("size only") != std::string_view::npos;
        EXPECT_EQ(client.verifyCounts->compared, !c.error && !bySize ? 1 : 0);
        EXPECT_EQ(client.verifyCounts->bySizeOnly, !c.error && bySize ? 1 : 0);

        std::vector<int> asked;
        for (const RecordedRequest& r : session->requests()) {
            if (r.request.method == "GET") continue;
            ASSERT_EQ(r.request.method, "HEAD");
            EXPECT_EQ(r.request.header("If-Match"), object.etag);
            // Each HEAD targets the object with only partNumber in the query, and with If-Match
            // set to the ETag learned from the ranges.
            EXPECT_EQ(r.request.url.find("https://acct.r2.cloudflarestorage.com/b/big.bin?"
                                         "partNumber="),
                      0u)
                << r.request.url;
            asked.push_back(headPartOf(r));
        }
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.asked);
    }
}

// The sizes of many parts are asked four at a time while one of them fails or the caller stops:
// every run ends, with the verify error when all were told, by size alone when one could not
// be, cancelled when stopped. A watchdog fails the run instead of letting it hang.
TEST_F(TransfersFixture, ManyPartSizesAskedAtOnceEndOnEveryOutcome) {
    // Fails the test if a run has not ended within 120 seconds, instead of letting it hang.
    vandrel::testing::Watchdog watchdog(120s, "asking the sizes of many parts");
    RangedObject object(23 * kMiB);
    std::vector<std::int64_t> parts(64, 350'000);
    // Part 1 is 24,117,248 − 22,050,000 = 2,067,248 bytes, larger than the 350,000 of the other
    // 63, so the size of each part is asked.
    parts[0] = 23 * kMiB - 63 * 350'000;  // part 1 bigger: the sizes of all are asked
    object.etag = multipartETag(object.bytes, parts);
    fs::path dest = dir / "big.bin";
    // A fixed seed makes the parts chosen to fail or stop the same in every run.
    std::mt19937 random(20);
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        // run % 3 cycles the outcome: verify error, a failure leaving size only, and cancelled.
        const int outcome = run % 3;  // 0: all told, 1: one fails, 2: stopped at one
        // The failing or stopping part is between 2 and 64. Part 1 is always answered.
        const int chosen = std::uniform_int_distribution<int>(2, 64)(random);
        std::stop_source stop;
        session = std::make_shared<ScriptedSession>();
        client.httpSession = session;
        session->respondWith([&](const RecordedRequest& r) {
            if (r.request.method != "HEAD") {
                ScriptedAnswer a = object.answer(r);
                if (RangedObject::requested(r).first == 15 * kMiB) a.body[99] ^= 1;
                return a;
            }
            // Delays of up to 1.5 ms that vary with the part number, so the HEADs finish in mixed
            // order.
            std::this_thread::sleep_for(std::chrono::microseconds(headPartOf(r) * 37 % 1500));
            if (headPartOf(r) == chosen && outcome == 1)
                return ScriptedAnswer{
                    0, {}, {}, std::make_exception_ptr(TransportError(56, "reset"))};
            if (headPartOf(r) == chosen && outcome == 2) {
                stop.request_stop();
                return ScriptedAnswer{0, {}, {}, std::make_exception_ptr(CancelledError())};
            }
            return partHead(r, object.etag, parts);
        });
        std::string error;
        try {
            client.download("b", "big.bin", dest.string(), {}, stop.get_token());
        } catch (const std::exception& e) {
            error = e.what();
        }
        const char* expected[] = {"The downloaded data does not match the object.", "",
                                  "Cancelled"};
        EXPECT_EQ(error, expected[outcome]);
        // Only the "size only" outcome lands a file. The verify error and the cancel leave the
        // folder empty.
        EXPECT_EQ(filesInDir().size(), outcome == 1 ? 1u : 0u);
        fs::remove(dest);
    }
}

// The kept first 20 MiB has a changed byte at 12 MiB. The object was uploaded as parts of 8, 8, 8
// and 6 MiB, so the byte sits in part 2.
TEST_F(ResumedDownloads, KeptBytesFailingTheirPartsStartOver) {
    const std::vector<std::int64_t> parts{8 * kMiB, 8 * kMiB, 8 * kMiB, 6 * kMiB};
    RangedObject o(30 * kMiB);
    o.etag = multipartETag(o.bytes, parts);
    // interrupt() leaves partConcurrency at 1, so the second run sends its requests one by one.
    interrupt(o, 20 * kMiB);  // one range at a time from here on
    const UnfinishedList stopped = list->load();
    ASSERT_EQ(stopped.downloads.size(), 1u);
    {
        // Changes one kept byte inside part 2 (8–16 MiB) of the temporary file.
        std::fstream f(stopped.downloads[0].temporary,
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12 * kMiB);
        f.put('\x7f');
    }
    const std::size_t before = session->requests().size();
    // HEADs get part answers under the multipart ETag. GETs get ranges of the intact object.
    session->respondWith([&](const RecordedRequest& r) {
        return r.request.method == "HEAD" ? partHead(r, o.etag, parts) : o.answer(r);
    });
    client.download("b", "k", dest.string());
    EXPECT_TRUE(read(dest) == o.bytes);
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"big.bin"});
    EXPECT_TRUE(list->load().downloads.empty());

    std::vector<std::string> sent;
    auto all = session->requests();
    for (std::size_t i = before; i < all.size(); ++i) {
        const RecordedRequest& r = all[i];
        // Requests become "HEAD n" or "GET range" so the whole sequence can be compared as one
        // list.
        sent.push_back(r.request.method == "HEAD"
                           ? "HEAD " + std::to_string(headPartOf(r))
                           : "GET " + r.request.header("Range").value_or("-"));
    }
    // The missing ranges, the parts that do not match (part 1's size first, then all of
    // them), and once more from the first byte, checked again.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "GET bytes=20971520-26214399", "GET bytes=26214400-31457279", "HEAD 1",
                        "HEAD 2", "HEAD 3", "HEAD 4", "GET bytes=0-10485759",
                        "GET bytes=10485760-15728639", "GET bytes=15728640-20971519",
                        "GET bytes=20971520-26214399", "GET bytes=26214400-31457279", "HEAD 1"}));
}

// Uploads, downloads, deletes and links against the local S3 peer, with faults injected
// over real sockets.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "kestovar/crypto.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/unfinished_transfers.hpp"
#include "peer.hpp"

using namespace kestovar;
using namespace vandrel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sizes in the tests are multiples of this; with 5 * kMiB parts, a 50 * kMiB - 7 file splits into
// nine full parts and a tenth of 5 MiB - 7 bytes.
constexpr std::int64_t kMiB = 1'048'576;

// Each test gets a fresh bucket, its own temporary directory, and an empty fault list and request
// log on the peer, so counts taken through logged() cover only that test's requests.
struct PeerTransfers : ::testing::Test {
    // The default is four parts at once with 5 MiB parts. Tests that need a fixed request order
    // switch to a concurrency of 1.
    R2Client client = peerClient(TransferOptions(4, 5 * kMiB));
    std::string bucket;
    fs::path dir;

    // Starts from the shared peer client and swaps in the given options. This runs in the member
    // initialiser, before SetUp.
    static R2Client peerClient(TransferOptions options) {
        R2Client c = vandrel::testing::peerClient();
        c.options = options;
        return c;
    }

    void SetUp() override {
        bucket = makeBucket(client, "xfer");
        // The process id and test name in the path keep parallel test processes and different
        // tests from sharing files.
        dir = fs::temp_directory_path() /
              ("vandrel-peer-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes files left by an earlier crashed run with the same pid, which
        // would otherwise break the directory-listing checks.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Fault rules carry hit counts; clearing them here and again in TearDown keeps an unspent
        // rule from hitting a later test's requests.
        peerControl("DELETE", "/faults");
        peerControl("DELETE", "/log");
    }
    void TearDown() override {
        peerControl("DELETE", "/faults");
        fs::remove_all(dir);
    }

    std::string makeFile(const std::string& name, std::int64_t size) {
        // Seeding with the size makes the content repeatable per size. A zero size seeds with 0
        // and writes nothing.
        std::mt19937_64 random(static_cast<unsigned>(size));
        std::string data(static_cast<std::size_t>(size), '\0');
        // Each byte keeps the low 8 bits of a 64-bit draw.
        for (auto& c : data)
            c = static_cast<char>(random());
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned.
        std::ofstream(dir / name, std::ios::binary).write(data.data(), size);
        return (dir / name).string();
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses stop the first iterator from being parsed as a function parameter
        // declaration.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Requests of the peer's log whose method matches and whose query holds `needle`.
    static int logged(const std::string& method, const std::string& needle) {
        // The log is scanned as JSON text rather than parsed: each `"method":"X"` occurrence
        // starts an entry, which ends at the next '}'. Only fields after the method field are
        // searched for the needle, and an entry counts once however often the needle occurs in it.
        std::string log = peerControl("GET", "/log");
        int count = 0;
        for (std::size_t at = log.find("\"method\":\"" + method + "\""); at != std::string::npos;
             at = log.find("\"method\":\"" + method + "\"", at + 1)) {
            // With no closing brace, end is npos, so substr takes the rest of the log.
            std::size_t end = log.find('}', at);
            if (log.substr(at, end - at).find(needle) != std::string::npos) ++count;
        }
        return count;
    }
    // Rules accumulate, so two arms in a row leave both active; a rule's count bounds how many
    // matching requests it hits.
    void arm(const std::string& fault) { peerControl("POST", "/faults", fault); }
};

// Returns the exception thrown by f, or null. Tests then assert that it failed, and inspect the
// type by rethrowing inside a try.
template <typename F>
std::exception_ptr errorOf(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

// 50 MiB - 7 bytes at 5 MiB per part gives ten partNumber PUTs, with the last part 7 bytes short.
TEST_F(PeerTransfers, TenPartUploadReadsBackIdentical) {
    std::string file = makeFile("ten.bin", 50 * kMiB - 7);
    // With four parts in flight, progress callbacks may run concurrently and report `done` out of
    // order. The compare-exchange loop keeps only the largest value seen.
    std::atomic<std::int64_t> highest{0};
    client.upload(file, bucket, "dir/ten parts.bin", std::string("application/x-test"),
                  [&](std::int64_t done, std::int64_t) {
                      std::int64_t seen = highest.load();
                      // On failure compare_exchange_weak reloads `seen`, so the loop ends once the
                      // stored value is already at least `done`.
                      while (done > seen && !highest.compare_exchange_weak(seen, done)) {
                      }
                  });
    EXPECT_EQ(highest.load(), 50 * kMiB - 7);
    EXPECT_EQ(logged("PUT", "partNumber="), 10);

    R2ObjectHead head = client.headObject(bucket, "dir/ten parts.bin");
    EXPECT_EQ(head.size, 50 * kMiB - 7);
    EXPECT_EQ(head.contentType, "application/x-test");
    // A multipart ETag: the MD5 of the parts' MD5s, a dash and the part count.
    std::string whole = read(file), md5s;
    // Offsets 0, 5, …, 45 MiB give ten slices; substr clamps the last one to 5 MiB - 7 bytes. The
    // raw 16-byte digests are concatenated, not their hex form.
    for (std::int64_t offset = 0; offset < 50 * kMiB - 7; offset += 5 * kMiB) {
        md5s +=
            crypto::md5(std::string_view(whole).substr(static_cast<std::size_t>(offset), 5 * kMiB));
    }
    // The expected ETag includes the surrounding quotes, which belong to the ETag value itself.
    EXPECT_EQ(head.etag, "\"" + crypto::hex(crypto::md5(md5s)) + "-10\"");

    std::string copy = (dir / "back.bin").string();
    client.download(bucket, "dir/ten parts.bin", copy);
    EXPECT_TRUE(read(copy) == whole);
}

// With concurrency 1, both armed failures land on part 1. The sequence is part 1 failing, failing,
// then succeeding, then part 2 succeeding once.
TEST_F(PeerTransfers, PartFailingTwiceThenSucceeding) {
    std::string file = makeFile("retry.bin", 10 * kMiB);
    client.options = TransferOptions(1, 5 * kMiB);
    arm(R"({"method":"PUT","query":"partNumber","action":"status","status":500,"count":2})");
    auto started = std::chrono::steady_clock::now();
    client.upload(file, bucket, "retry.bin", std::nullopt);
    // The message records the expected back-off, 1 s then 2 s, so at least 3 s elapse.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s) << "pauses of 1 s and 2 s";
    EXPECT_EQ(logged("PUT", "partNumber=1"), 3);
    EXPECT_EQ(logged("PUT", "partNumber=2"), 1);
    // A part that recovers by retrying does not abort the multipart upload.
    EXPECT_EQ(logged("DELETE", "uploadId="), 0);
    EXPECT_EQ(client.headObject(bucket, "retry.bin").size, 10 * kMiB);
}

// Three failures exhaust the attempts on part 1. Exactly one abort DELETE follows, no completion
// POST is sent, and no object exists afterwards.
TEST_F(PeerTransfers, PartFailingThreeTimesAbortsOnce) {
    std::string file = makeFile("fail.bin", 10 * kMiB);
    client.options = TransferOptions(1, 5 * kMiB);
    arm(R"({"method":"PUT","query":"partNumber","action":"status","status":500,"count":3})");
    std::exception_ptr error =
        errorOf([&] { client.upload(file, bucket, "fail.bin", std::nullopt); });
    // ASSERT ends the test here on no exception, so rethrow_exception is never given a null
    // pointer.
    ASSERT_TRUE(error);
    // An exception of another type escapes this try, and gtest reports it as a failure of the
    // test.
    try {
        std::rethrow_exception(error);
    } catch (const R2Error& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.code(), "InternalError");
    }
    EXPECT_EQ(logged("PUT", "partNumber=1"), 3);
    EXPECT_EQ(logged("DELETE", "uploadId="), 1);
    EXPECT_EQ(logged("POST", "uploadId="), 0) << "no completion";
    EXPECT_THROW(client.headObject(bucket, "fail.bin"), R2Error);
}

// A recorded upload whose part fails on the network or with a server error stays open for the
// next run, which sends only the parts the service lacks; a refusal ends it there and then.
TEST_F(PeerTransfers, RecordedUploadFailingOnTheNetworkStaysOpenForTheNextRun) {
    // `kept` means the failed upload stays recorded and unaborted, and a second run finishes it.
    struct Case {
        const char* name;
        const char* fault;  // hits part 2 on each of its three attempts
        bool kept;
    };
    const Case cases[] = {
        {"server error",
         R"({"method":"PUT","query":"partNumber=2","action":"status","status":503,"code":"SlowDown","count":3})",
         true},
        {"connection reset",
         R"({"method":"PUT","query":"partNumber=2","action":"reset","count":3})", true},
        {"refused",
         R"({"method":"PUT","query":"partNumber=2","action":"status","status":403,"code":"AccessDenied","count":3})",
         false},
    };
    // 15 MiB makes three 5 MiB parts. Part 1 is stored before part 2 fails, which is why listParts
    // later finds exactly one part.
    const std::string file = makeFile("kept.bin", 15 * kMiB);
    client.options = TransferOptions(1, 5 * kMiB);
    // The record store lives in the test directory, so TearDown removes it.
    client.unfinished = std::make_shared<UnfinishedTransfers>((dir / "unfinished").string());
    client.owner = "owner";
    // The client and store are shared across cases, but each case uses its own key so records
    // cannot collide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("kept/") + c.name;
        peerControl("DELETE", "/log");
        arm(c.fault);
        EXPECT_TRUE(errorOf([&] { client.upload(file, bucket, key, std::nullopt); }));
        // Faults are cleared before the record is read and before the second run, so the
        // continuation meets no leftover rule.
        peerControl("DELETE", "/faults");
        const std::vector<UnfinishedUpload> left = client.unfinished->load().uploads;
        EXPECT_EQ(logged("POST", "uploadId="), 0) << "no completion";
        if (!c.kept) {
            EXPECT_EQ(logged("DELETE", "uploadId="), 1) << "aborted";
            EXPECT_TRUE(left.empty());
            continue;
        }
        EXPECT_EQ(logged("DELETE", "uploadId="), 0) << "left open";
        ASSERT_EQ(left.size(), 1u);
        // The recorded upload ID is still live on the service and holds only part 1.
        EXPECT_EQ(client.listParts(bucket, key, left[0].uploadID).size(), 1u);

        peerControl("DELETE", "/log");
        client.upload(file, bucket, key, std::nullopt);
        // Opening a multipart upload is a POST with `uploads` in the query, so zero such POSTs
        // shows the recorded ID was reused.
        EXPECT_EQ(logged("POST", "uploads"), 0) << "continued, not opened again";
        EXPECT_EQ(logged("PUT", "partNumber="), 2) << "parts 2 and 3 only";
        // A finished upload removes its record.
        EXPECT_TRUE(client.unfinished->load().uploads.empty());
        const fs::path back = dir / "back.bin";
        client.download(bucket, key, back.string());
        EXPECT_TRUE(read(back) == read(file));
    }
}

// Every transfer is counted once: compared where the peer's ETags carry MD5 digests (single
// PUTs, parts, completed uploads, plain objects), by size only for a multipart object, whose
// parts the peer does not tell.
TEST_F(PeerTransfers, EveryCheckIsCountedAsComparedOrBySizeOnly) {
    // The client increments these counters; each upload or download adds one to exactly one of
    // them.
    client.verifyCounts = std::make_shared<VerifyCounts>();
    // 3 MiB is below the part size, so it goes as a single PUT; 12 MiB goes as three parts of 5, 5
    // and 2 MiB.
    const std::string small = makeFile("small.bin", 3 * kMiB);
    const std::string big = makeFile("big.bin", 12 * kMiB);
    client.upload(small, bucket, "small.bin", std::nullopt);
    client.upload(big, bucket, "big.bin", std::nullopt);
    // Each upload counts once, whether it was a single PUT or multipart.
    EXPECT_EQ(client.verifyCounts->compared, 2);
    client.download(bucket, "small.bin", (dir / "small.back").string());
    client.download(bucket, "big.bin", (dir / "big.back").string());
    // The small object's MD5 ETag is compared (3); the multipart object falls back to a size check
    // (bySizeOnly 1).
    EXPECT_EQ(client.verifyCounts->compared, 3);
    EXPECT_EQ(client.verifyCounts->bySizeOnly, 1);
    // During the big download, exactly one HEAD for part 1 is logged.
    EXPECT_EQ(logged("HEAD", "partNumber=1"), 1) << "the peer was asked for the parts";
}

// Both rules are active at once, each hitting one part PUT. The upload must retry past a missing
// ETag and a reset connection, and the bytes must read back identical.
TEST_F(PeerTransfers, MissingETagAndResetConnectionAreRetried) {
    std::string file = makeFile("flaky.bin", 10 * kMiB);
    arm(R"({"method":"PUT","query":"partNumber","action":"omitETag","count":1})");
    arm(R"({"method":"PUT","query":"partNumber","action":"reset","count":1})");
    client.upload(file, bucket, "flaky.bin", std::nullopt);
    std::string back = (dir / "back").string();
    client.download(bucket, "flaky.bin", back);
    EXPECT_TRUE(read(back) == read(file));
}

// Three parts each stall on the peer. Stopping at 400 ms must interrupt them and raise
// CancelledError within another second, followed by one abort and no completion.
TEST_F(PeerTransfers, StopMidUploadAbortsPromptly) {
    std::string file = makeFile("stop.bin", 15 * kMiB);
    arm(R"({"method":"PUT","query":"partNumber","action":"stall","count":3})");
    // The progress argument is an empty callback; the stop token is passed last.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(400ms);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.upload(file, bucket, "stop.bin", std::nullopt, {}, stop.get_token()),
                 CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms + 1s);
    // The join comes after the timing check, and it keeps `stop` alive until the thread has used
    // it.
    stopper.join();
    EXPECT_EQ(logged("DELETE", "uploadId="), 1);
    EXPECT_EQ(logged("POST", "uploadId="), 0);
}

// The upload and download must handle a zero-byte object, creating an empty local file whose last
// progress report is (0, 0).
TEST_F(PeerTransfers, EmptyFilesBothWays) {
    std::string file = makeFile("empty", 0);
    client.upload(file, bucket, "empty", std::nullopt);
    EXPECT_EQ(client.headObject(bucket, "empty").size, 0);
    std::string back = (dir / "empty.back").string();
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    // Guards `reports`, since the download may report progress from other threads.
    std::mutex mutex;
    client.download(bucket, "empty", back, [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    EXPECT_TRUE(fs::exists(back));
    EXPECT_EQ(fs::file_size(back), 0u);
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

TEST_F(PeerTransfers, DownloadsReplaceOrLeaveTheOldFile) {
    client.putObject(bucket, "doc.txt", "fresh contents", std::nullopt);
    fs::path dest = dir / "doc.txt";
    // This statement closes the stream, so "old" is on disk before the download replaces it.
    std::ofstream(dest) << "old";
    client.download(bucket, "doc.txt", dest.string());
    EXPECT_EQ(read(dest), "fresh contents");

    std::exception_ptr error =
        errorOf([&] { client.download(bucket, "missing.txt", dest.string()); });
    try {
        std::rethrow_exception(error);
    } catch (const R2Error& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(e.code(), "NoSuchKey");
    }
    EXPECT_EQ(read(dest), "fresh contents");
    std::vector<fs::path> files;
    // Only doc.txt may remain: neither the successful nor the 404 download leaves a temporary
    // file.
    for (auto& entry : fs::directory_iterator(dir))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"doc.txt"}) << "no temporary file left behind";
}

// The key contains a space and a plus, both of which the signed URL must encode. The link is
// fetched by an external curl, and raising the signed expiry from 300 to 900 must invalidate it.
TEST_F(PeerTransfers, PresignedLinkWorksWithCurlAndTamperingIsRefused) {
    client.putObject(bucket, "shared/a b+c.txt", "shared body", std::string("text/plain"));
    std::string url = client.presignedURL(bucket, "shared/a b+c.txt", "GET", 300);
    auto fetch = [&](const std::string& link) {
        // VANDREL_CONNECT_TO and VANDREL_CA_FILE must both be set; they route curl to the peer and
        // make it trust the peer's certificate.
        std::string command = "curl -s --connect-to '" +
                              std::string(std::getenv("VANDREL_CONNECT_TO")) + "' --cacert '" +
                              std::getenv("VANDREL_CA_FILE") + "' '" + link + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        // Reads the pipe until fread returns 0, collecting the whole response body.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
        return out;
    };
    EXPECT_EQ(fetch(url), "shared body");
    std::string tampered = url;
    // 17 is the length of "X-Amz-Expires=300".
    tampered.replace(tampered.find("X-Amz-Expires=300"), 17, "X-Amz-Expires=900");
    EXPECT_NE(fetch(tampered).find("SignatureDoesNotMatch"), std::string::npos);
}

TEST_F(PeerTransfers, DeleteOfManyKeysInBatches) {
    std::vector<std::string> keys;
    for (int i = 0; i < 2500; ++i)
        keys.push_back("del/" + std::to_string(i) + (i % 7 ? "" : " & <x>"));
    putObjects(client, bucket, keys, 8);
    // Clearing after setup means only the delete phase is counted.
    peerControl("DELETE", "/log");
    auto failures = client.deleteObjects(bucket, client.allKeys(bucket, "del/"));
    EXPECT_TRUE(failures.empty());
    // 2500 keys take three POSTs, as batches of 1000 would give (1000, 1000 and 500).
    EXPECT_EQ(logged("POST", "delete"), 3);
    EXPECT_TRUE(client.allKeys(bucket, "del/").empty());
}

TEST_F(PeerTransfers, CopyWithAwkwardSourceKeyAndFolders) {
    // Nearly every URL-reserved character appears in the source key, which the copy must encode.
    const std::string source = "src/a+b&c=d:e@f$g,h;i?j#k.txt";
    client.putObject(bucket, source, "copied body", std::nullopt);
    client.copyObject(bucket, source, "dst/copy.txt");
    std::string back = (dir / "copy").string();
    client.download(bucket, "dst/copy.txt", back);
    EXPECT_EQ(read(back), "copied body");

    // The folder becomes the key "made/here/". Listing with delimiter "/" shows it as a common
    // prefix, while allKeys returns it as a key.
    client.createFolder(bucket, "made/here");
    EXPECT_EQ(client.listObjects(bucket, "made/", std::string("/"), std::nullopt, 1000).folders,
              std::vector<std::string>{"made/here/"});
    EXPECT_EQ(client.allKeys(bucket, "made/"), std::vector<std::string>{"made/here/"});
}

TEST_F(PeerTransfers, ChunkedDownloadWithoutLength) {
    const std::string body(300'000, 'z');
    client.putObject(bucket, "chunked.txt", body, std::nullopt);
    // The next GET answers chunked, without a Content-Length.
    arm(R"({"method":"GET","action":"chunked","count":1})");
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::mutex mutex;
    std::string dest = (dir / "chunked.txt").string();
    client.download(bucket, "chunked.txt", dest, [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    EXPECT_TRUE(read(dest) == body);
    // With no length, every report carries total 0, and the last one is (0, 0).
    for (auto& [done, total] : reports)
        EXPECT_EQ(total, 0) << "the length is unknown";
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

// A part whose answer carries the ETag of other bytes fails the upload with the verify error
// before anything is completed, and the upload is aborted; a single PUT is checked the same
// way (it cannot be undone, but it is reported).
TEST_F(PeerTransfers, WrongETagFailsTheUploadWithoutCompletion) {
    struct Case {
        const char* name;
        std::int64_t size;
        const char* fault;
        int completions;
    };
    for (const Case& c : {
             // 12 MiB goes multipart (three parts); 3 MiB goes as a single PUT, and that fault has
             // no query filter so it hits the plain PUT.
             Case{"part", 12 * kMiB,
                  R"({"method":"PUT","query":"partNumber","action":"wrongETag","count":1})", 0},
             Case{"single", 3 * kMiB, R"({"method":"PUT","action":"wrongETag","count":1})", 0},
         }) {
        SCOPED_TRACE(c.name);
        peerControl("DELETE", "/log");
        // Options are reset each case to two parts at once.
        client.options = TransferOptions(2, 5 * kMiB);
        std::string file = makeFile(std::string(c.name) + ".bin", c.size);
        arm(c.fault);
        std::exception_ptr error =
            errorOf([&] { client.upload(file, bucket, std::string(c.name), std::nullopt); });
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const VerifyError& e) {
            EXPECT_EQ(e.direction(), VerifyError::Direction::upload);
            EXPECT_STREQ(e.what(), "The uploaded data does not match the local file.");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not the verify error: " << e.what();
        }
        EXPECT_EQ(logged("POST", "uploadId="), c.completions) << "no completion";
        // Only the multipart case has an upload to abort.
        if (c.size > 10 * kMiB) {
            EXPECT_EQ(logged("DELETE", "uploadId="), 1) << "aborted";
        }
    }
    // Without the fault both go through, checked.
    client.upload(makeFile("fine.bin", 12 * kMiB), bucket, "fine.bin", std::nullopt);
    client.upload(makeFile("small.bin", 3 * kMiB), bucket, "small.bin", std::nullopt);
}

namespace {

// Ranges of a 50 MiB - 7 download in parts of 5 MiB: the first request asks for 10 MiB, then
// eight ranges of 5 MiB (the last one short).
constexpr std::int64_t kRangedSize = 50 * kMiB - 7;

// SetUp stores a 50 MiB - 7 object as big.bin, then clears the log so only the download's requests
// are counted.
struct PeerRangedDownloads : PeerTransfers {
    std::string source;
    fs::path dest;

    void SetUp() override {
        PeerTransfers::SetUp();
        source = makeFile("source.bin", kRangedSize);
        client.upload(source, bucket, "big.bin", std::nullopt);
        peerControl("DELETE", "/log");
        dest = dir / "copy.bin";
    }
    // Files in the download folder besides the source.
    std::vector<fs::path> leftovers() const {
        // Sorting makes comparisons independent of directory iteration order.
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "source.bin") files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }
};

}  // namespace

// The first request covers 0-10485759 (10 MiB, two parts). Eight ranges follow at 10, 15, …, 45
// MiB, the last ending at 52428792, the final byte of 50 MiB - 7. That makes nine range GETs.
TEST_F(PeerRangedDownloads, RangesArrivingOutOfOrderMakeAnIdenticalFile) {
    // The first of the later ranges comes last.
    arm(R"({"method":"GET","range":"bytes=10485760-","action":"delay","ms":700})");
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    client.download(bucket, "big.bin", dest.string(), [&](std::int64_t d, std::int64_t t) {
        std::lock_guard lock(mutex);
        reports.emplace_back(d, t);
    });
    EXPECT_TRUE(read(dest) == read(source));
    EXPECT_EQ(logged("GET", "\"range\":\"bytes="), 9);
    EXPECT_EQ(logged("GET", "\"range\":\"bytes=0-10485759\""), 1);
    EXPECT_EQ(logged("GET", "\"range\":\"bytes=47185920-52428792\""), 1);
    std::string log = peerControl("GET", "/log");
    // The 45 MiB range's log entry comes after the delayed 10 MiB one.
    EXPECT_GT(log.find("bytes=47185920-"), log.find("bytes=10485760-"));
    EXPECT_EQ(leftovers(), std::vector<fs::path>{"copy.bin"});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(kRangedSize, kRangedSize));
    // Only reports carrying the full total are checked for non-decreasing `done`; reports with any
    // other total are skipped.
    std::int64_t previous = 0;
    for (auto [done, total] : reports) {
        if (total != kRangedSize) continue;
        EXPECT_GE(done, previous);
        previous = done;
    }
}

// Two failures on the 15 MiB range add two requests: nine range GETs plus two gives 11.
TEST_F(PeerRangedDownloads, RangeFailingTwiceThenSucceeding) {
    arm(R"({"method":"GET","range":"bytes=15728640-","action":"status","status":500,"count":2})");
    client.download(bucket, "big.bin", dest.string());
    EXPECT_TRUE(read(dest) == read(source));
    EXPECT_EQ(logged("GET", "bytes=15728640-"), 3);
    EXPECT_EQ(logged("GET", "\"range\":\"bytes="), 11);
}

TEST_F(PeerRangedDownloads, RangeFailingThreeTimesFailsTheDownloadAndKeepsTheOldFile) {
    // The old contents must survive the failed download.
    std::ofstream(dest) << "old file";
    arm(R"({"method":"GET","range":"bytes=15728640-","action":"status","status":500,"count":3})");
    std::exception_ptr error = errorOf([&] { client.download(bucket, "big.bin", dest.string()); });
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const R2Error& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.code(), "InternalError");
    }
    EXPECT_EQ(logged("GET", "bytes=15728640-"), 3);
    EXPECT_EQ(read(dest), "old file");
    EXPECT_EQ(leftovers(), std::vector<fs::path>{"copy.bin"}) << "no temporary file left";
}

TEST_F(PeerRangedDownloads, ObjectReplacedBetweenRangesFailsClearly) {
    // Every range waits, so the object is replaced while the later ranges are on their way.
    arm(R"({"method":"GET","range":"bytes=","action":"delay","ms":1500,"count":9})");
    std::atomic<bool> replaced{false};
    std::exception_ptr error = errorOf([&] {
        client.download(bucket, "big.bin", dest.string(), [&](std::int64_t done, std::int64_t) {
            // This runs on the reporting thread; exchange makes the replacement happen once, even
            // if reports arrive concurrently.
            if (done >= 10 * kMiB && !replaced.exchange(true))
                client.putObject(bucket, "big.bin", "a new version", std::nullopt);
        });
    });
    ASSERT_TRUE(replaced.load());
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The object changed during the download");
    }
    // dest did not exist before, so a failed download leaves nothing.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PeerRangedDownloads, ServerIgnoringRangeSendsTheWholeObjectInOneAnswer) {
    arm(R"({"method":"GET","action":"ignoreRange"})");
    client.download(bucket, "big.bin", dest.string());
    EXPECT_TRUE(read(dest) == read(source));
    // The first answer holds the whole object, so no further range is requested and one GET is
    // logged.
    EXPECT_EQ(logged("GET", "big.bin"), 1);
}

TEST_F(PeerRangedDownloads, StopEndsEveryRangeAndRemovesTheTemporaryFile) {
    // The rules match by range prefix. The opening "bytes=0-" request passes; the next four ranges
    // (10, 15, 20 and 25 MiB) begin with 1 or 2 and stall.
    arm(R"({"method":"GET","range":"bytes=1","action":"stall","count":4})");
    arm(R"({"method":"GET","range":"bytes=2","action":"stall","count":4})");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(600ms);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.download(bucket, "big.bin", dest.string(), {}, stop.get_token()),
                 CancelledError);
    // CancelledError must come within a second of the stop at 600 ms, showing the stalled ranges
    // were interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 600ms + 1s);
    stopper.join();
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(logged("GET", "\"range\":\"bytes="), 5) << "the first request and four ranges";
}

// A body that arrives altered fails with the verify error and leaves the old file as it was:
// an object with a plain MD5 ETag is hashed, a multipart one is checked by size only (a
// flipped byte in it goes unseen, which the ranged case below does not test).
TEST_F(PeerTransfers, CorruptedDownloadKeepsTheOldFile) {
    // 3 MiB uploads as a single PUT, so the object has a plain MD5 ETag and the altered body is
    // caught by hashing.
    std::string file = makeFile("plain.bin", 3 * kMiB);
    client.upload(file, bucket, "plain.bin", std::nullopt);
    fs::path dest = dir / "dest.bin";
    std::ofstream(dest) << "old file";
    arm(R"({"method":"GET","action":"corruptBody","count":1})");
    std::exception_ptr error =
        errorOf([&] { client.download(bucket, "plain.bin", dest.string()); });
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const VerifyError& e) {
        EXPECT_EQ(e.direction(), VerifyError::Direction::download);
        EXPECT_STREQ(e.what(), "The downloaded data does not match the object.");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the verify error: " << e.what();
    }
    EXPECT_EQ(read(dest), "old file");
    int files = 0;
    // The entry is only counted.
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir))
        ++files;
    // plain.bin and dest.bin.
    EXPECT_EQ(files, 2) << "the source and the old file, no temporary file";
    // The fault's single hit is spent, so this download succeeds over the old file.
    client.download(bucket, "plain.bin", dest.string());
    EXPECT_TRUE(read(dest) == read(file));
}

// Listing and the request pipeline against the local S3 peer, over real TLS sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "kestovar/r2_client.hpp"
#include "peer.hpp"

using namespace kestovar;
using namespace vandrel::testing;

namespace {

// Runs f and returns the R2Error it throws. If f returns normally, a non-fatal failure is recorded
// and R2Error::http(0) is returned so the caller can keep going. Exceptions of any other type pass
// through uncaught.
template <typename F>
R2Error r2ErrorOf(F&& f) {
    try {
        f();
    } catch (const R2Error& e) {
        return e;
    }
    ADD_FAILURE() << "no R2Error thrown";
    return R2Error::http(0);
}

// Keeps the page's own order and takes only objects, so common prefixes in page.folders are left
// out.
std::vector<std::string> keysOf(const R2ListPage& page) {
    std::vector<std::string> keys;
    for (const auto& o : page.objects)
        keys.push_back(o.key);
    return keys;
}

}  // namespace

TEST(Listing, PagesOverManyKeys) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "paging");
    std::vector<std::string> keys;
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        // The %05d padding makes byte order match numeric order, for example k00999 < k01000, so
        // the ascending vector equals the order the service lists keys in.
        std::snprintf(name, sizeof name, "many/k%05d", i);
        keys.push_back(name);
    }
    putObjects(client, bucket, keys, 6);

    // Clearing the peer's request log first means the count below covers only the allKeys
    // requests.
    peerControl("DELETE", "/log");
    std::vector<std::string> all = client.allKeys(bucket, "many/");
    EXPECT_EQ(all, keys);
    std::string log = peerControl("GET", "/log");
    // 2500 keys at 1000 per page take three requests (1000, 1000, 500). Each logged request is
    // counted by its opening brace.
    EXPECT_EQ(std::count(log.begin(), log.end(), '{'), 3) << "three pages of at most 1000";

    // With the "/" delimiter at the root, all 2500 keys fold into the single common prefix
    // "many/", so one page holds everything and no token comes back.
    R2ListPage first = client.listObjects(bucket, "", std::string("/"), std::nullopt, 1000);
    EXPECT_EQ(first.folders, std::vector<std::string>{"many/"});
    EXPECT_FALSE(first.nextContinuationToken);

    R2ListPage page = client.listObjects(bucket, "many/", std::string("/"), std::nullopt, 1000);
    ASSERT_EQ(page.objects.size(), 1000u);
    ASSERT_TRUE(page.nextContinuationToken);
    // The peer stores "body of " plus the key, so k00000's size is 8 + 11 = 19 bytes.
    EXPECT_EQ(page.objects.front().size,
              static_cast<std::int64_t>(std::string("body of many/k00000").size()));
    EXPECT_TRUE(page.objects.front().lastModified.has_value());
    EXPECT_TRUE(page.objects.front().etag.has_value());
    // Passing the token back resumes right after the 1000th key, so the second page starts at
    // k01000.
    R2ListPage second =
        client.listObjects(bucket, "many/", std::string("/"), page.nextContinuationToken, 1000);
    EXPECT_EQ(second.objects.front().key, "many/k01000");
}

TEST(Listing, DelimiterAtSeveralDepthsAndAwkwardKeys) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "depths");
    const std::vector<std::string> keys = {"top.txt",
                                           "a/only-subfolders/b/c/deep.txt",
                                           "a/only-subfolders/b/other.txt",
                                           "a/file at a.txt",
                                           "empty/",
                                           "odd/plus+amp&eq=tilde~pct%space .txt",
                                           "odd/Überblick – 日本語.txt",
                                           "odd/x/"};
    putObjects(client, bucket, keys, 2);

    // Lists one level, cutting each key at the first "/" after the prefix.
    auto level = [&](const std::string& prefix) {
        return client.listObjects(bucket, prefix, std::string("/"), std::nullopt, 1000);
    };
    R2ListPage root = level("");
    // "top.txt" has no "/" and stays an object. Every other key is cut back to its first segment,
    // and duplicates collapse into one folder each.
    EXPECT_EQ(root.folders, (std::vector<std::string>{"a/", "empty/", "odd/"}));
    EXPECT_EQ(keysOf(root), std::vector<std::string>{"top.txt"});

    R2ListPage a = level("a/");
    // A folder with no direct objects is still reported, because deeper keys share its prefix.
    EXPECT_EQ(a.folders, std::vector<std::string>{"a/only-subfolders/"})
        << "a folder that holds only subfolders is still listed";
    EXPECT_EQ(keysOf(a), std::vector<std::string>{"a/file at a.txt"});

    R2ListPage onlySub = level("a/only-subfolders/");
    EXPECT_EQ(onlySub.folders, std::vector<std::string>{"a/only-subfolders/b/"});
    EXPECT_TRUE(onlySub.objects.empty());

    R2ListPage deep = level("a/only-subfolders/b/");
    EXPECT_EQ(deep.folders, std::vector<std::string>{"a/only-subfolders/b/c/"});
    EXPECT_EQ(keysOf(deep), std::vector<std::string>{"a/only-subfolders/b/other.txt"});

    R2ListPage empty = level("empty/");
    // The marker key equals the prefix and has no "/" after it, so it lists as an object, not a
    // folder.
    EXPECT_EQ(keysOf(empty), std::vector<std::string>{"empty/"}) << "the folder marker";

    R2ListPage odd = level("odd/");
    EXPECT_EQ(odd.folders, std::vector<std::string>{"odd/x/"});
    std::vector<std::string> oddKeys = keysOf(odd);
    // Sorting both sides keeps the check independent of where the multibyte names fall in the
    // listing.
    std::sort(oddKeys.begin(), oddKeys.end());
    EXPECT_EQ(oddKeys, (std::vector<std::string>{"odd/plus+amp&eq=tilde~pct%space .txt",
                                                 "odd/Überblick – 日本語.txt"}));

    // A prefix with the awkward characters itself.
    R2ListPage exact = level("odd/plus+amp&eq=tilde~pct%");
    // The '%' and other reserved characters in the prefix are matched literally, so only the one
    // key that starts with it comes back.
    EXPECT_EQ(keysOf(exact), std::vector<std::string>{"odd/plus+amp&eq=tilde~pct%space .txt"});

    // Without a delimiter every key is returned, including markers. std::string compares bytes as
    // unsigned values, which matches the service's key order.
    std::vector<std::string> everything = client.allKeys(bucket, "");
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(everything, sorted);
}

TEST(Listing, KeysWithControlCharactersRoundTrip) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "ctl");
    // A control character that XML cannot carry at all, a carriage return that XML would
    // turn into a line feed, and the characters the URL encoding itself uses.
    const std::vector<std::string> keys = {
        "ctl/a\x01"
        "b.txt",
        "ctl/cr\rlf\n.txt", "ctl/dir\x01/inner.txt", "ctl/plus+pct%25 sp.txt"};
    putObjects(client, bucket, keys, 1);

    peerControl("DELETE", "/log");
    R2ListPage page = client.listObjects(bucket, "ctl/", std::string("/"), std::nullopt, 1000);
    // XML cannot carry \x01, so the listing has to ask for URL-encoded names. The peer's log shows
    // whether that parameter was sent.
    EXPECT_NE(peerControl("GET", "/log").find("encoding-type=url"), std::string::npos);
    // The folder name comes back decoded with its control byte intact.
    EXPECT_EQ(page.folders, std::vector<std::string>{"ctl/dir\x01/"});
    std::vector<std::string> listed = keysOf(page);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"ctl/a\x01"
                                                "b.txt",
                                                "ctl/cr\rlf\n.txt", "ctl/plus+pct%25 sp.txt"}));
    // A prefix holding such a character finds its keys too.
    EXPECT_EQ(keysOf(client.listObjects(bucket, "ctl/cr\r", std::nullopt, std::nullopt, 1000)),
              std::vector<std::string>{"ctl/cr\rlf\n.txt"});

    std::vector<std::string> all = client.allKeys(bucket, "ctl/");
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);

    // Every listed key names its object exactly: it can be fetched and deleted.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ctl-" + std::to_string(::getpid()) + ".txt");
    // Fetching each listed key and checking its body proves that the decoded key names the exact
    // stored object. The pid in the temp file name keeps concurrent runs apart.
    for (const std::string& key : all) {
        SCOPED_TRACE(key);
        client.download(bucket, key, file.string());
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "body of " + key);
    }
    std::filesystem::remove(file);
    // One single delete and one batch delete cover both request paths. An empty batch result means
    // every key was removed.
    client.deleteObject(bucket, all.front());
    EXPECT_TRUE(client.deleteObjects(bucket, {all.begin() + 1, all.end()}).empty());
    // The bucket holds only these keys, so an empty listing confirms that nothing was left behind.
    EXPECT_TRUE(client.allKeys(bucket, "").empty());
}

TEST(Listing, KeysWithDotSegmentsAndEmptySegmentsStayInTheirBucket) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "dots");
    // The pid makes the stem unique, so the scan below cannot match leftovers from another run.
    const std::string stem = "escape-" + std::to_string(::getpid());
    const std::vector<std::string> keys = {
        "evil/../../" + stem + ".txt", "a//b.txt", "./x", "a/../b", "%/%25/%2E", "c/"};
    putObjects(client, bucket, keys, 1);
    // Nothing landed beside the bucket in the peer's store.
    const std::filesystem::path data =
        std::filesystem::path(std::getenv("VANDREL_PEER_DIR")) / "data";
    // If "evil/../../" were resolved as a path, a file named with the stem would appear next to
    // the bucket in the peer's data directory.
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        EXPECT_EQ(entry.path().filename().string().find(stem), std::string::npos) << entry.path();
    }
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(client.allKeys(bucket, ""), sorted);
    EXPECT_EQ(keysOf(client.listObjects(bucket, "a/", std::string("/"), std::nullopt, 1000)),
              std::vector<std::string>{});
    // "a//b.txt" gives the folder "a//" and "a/../b" gives "a/../". Nothing sits directly under
    // "a/". "a/../" sorts first because '.' (0x2E) is below '/' (0x2F).
    EXPECT_EQ(client.listObjects(bucket, "a/", std::string("/"), std::nullopt, 1000).folders,
              (std::vector<std::string>{"a/../", "a//"}));
    // The empty segment is kept, so the object's size is that of "body of a//b.txt": 8 + 8 = 16
    // bytes.
    EXPECT_EQ(client.headObject(bucket, "a//b.txt").size,
              static_cast<std::int64_t>(std::string("body of a//b.txt").size()));

    // A line end in a batch delete reaches the service as written: the carriage-return key
    // goes, its line-feed twin stays.
    putObjects(client, bucket, {"cc/x\r/obj", "cc/x\n/obj"}, 1);
    EXPECT_TRUE(client.deleteObjects(bucket, {"cc/x\r/obj"}).empty());
    EXPECT_EQ(client.allKeys(bucket, "cc/"), std::vector<std::string>{"cc/x\n/obj"});
    // Deleting everything still listed checks that the batch delete accepts every awkward key in
    // one call.
    EXPECT_TRUE(client.deleteObjects(bucket, client.allKeys(bucket, "")).empty());
    EXPECT_TRUE(client.allKeys(bucket, "").empty());
}

TEST(Listing, BucketsSortedNaturallyAndEuEndpoint) {
    R2Client client = peerClient();
    std::string stem = makeBucket(client, "nat");
    client.createBucket(stem + "-b10");
    client.createBucket(stem + "-b2");
    std::vector<std::string> ours;
    for (const R2Bucket& b : client.listBuckets()) {
        if (b.name.starts_with(stem)) ours.push_back(b.name);
        EXPECT_TRUE(b.creationDate.has_value()) << b.name;
    }
    // In natural order the numeric run compares by value, so "-b2" comes before "-b10", although
    // plain byte order would put "-b10" first.
    EXPECT_EQ(ours, (std::vector<std::string>{stem, stem + "-b2", stem + "-b10"}));

    peerControl("DELETE", "/log");
    // The EU client must still reach the peer and be accepted; a single-key listing is enough to
    // show it.
    R2Client eu = peerClient(R2Jurisdiction::eu);
    EXPECT_NO_THROW(eu.listObjects(stem, "", std::string("/"), std::nullopt, 1));
}

TEST(Listing, ServiceErrorsSurfaceAsR2Errors) {
    const PeerInfo& p = peer();
    // Appending a character to the secret changes the signature, so the service rejects the
    // request with 403.
    R2Error wrongSecret = r2ErrorOf([&] { peerClient(p.keyID, p.secret + "x").listBuckets(); });
    EXPECT_EQ(wrongSecret.kind(), R2Error::Kind::service);
    EXPECT_EQ(wrongSecret.status(), 403);
    EXPECT_EQ(wrongSecret.code(), "SignatureDoesNotMatch");

    R2Error missing = r2ErrorOf([] {
        // A bucket that does not exist gives 404 with the service's error code passed through.
        peerClient().listObjects("no-such-bucket-here", "", std::string("/"), std::nullopt, 1000);
    });
    EXPECT_EQ(missing.status(), 404);
    EXPECT_EQ(missing.code(), "NoSuchBucket");

    // The scoped key is refused bucket listing with AccessDenied rather than a signature error.
    R2Error scoped = r2ErrorOf([&] { peerClient(p.scopedKeyID, p.scopedSecret).listBuckets(); });
    EXPECT_EQ(scoped.status(), 403);
    EXPECT_EQ(scoped.code(), "AccessDenied");
}

TEST(Listing, ConsecutivePagesShareOneConnection) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "reuse");
    putObjects(client, bucket, {"a", "b", "c"}, 1);
    // Let any connection the setup used go idle, then count from a fresh pool state.
    peerControl("POST", "/stats/reset");
    int before = peerConnections();
    std::optional<std::string> token;
    int pages = 0;
    do {
        // With one key per page, the three keys give three pages, and the last page carries no
        // token, which ends the loop.
        R2ListPage page = client.listObjects(bucket, "", std::nullopt, token, 1);
        token = page.nextContinuationToken;
        ++pages;
    } while (token);
    EXPECT_EQ(pages, 3);
    // Three sequential requests may open at most one new connection, which shows the client reuses
    // a kept-alive socket.
    EXPECT_LE(peerConnections() - before, 1);
}

TEST(Listing, StopEndsAStalledRequestPromptly) {
    R2Client client = peerClient();
    std::string bucket = makeBucket(client, "stall");
    // The peer holds the next GET on this bucket's path without answering, exactly once.
    peerControl("POST", "/faults",
                R"({"method":"GET","path":"/)" + bucket + R"(","action":"stall","count":1})");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    // The stop arrives while the request is stalled and must surface as CancelledError.
    EXPECT_THROW(
        client.listObjects(bucket, "", std::string("/"), std::nullopt, 1000, stop.get_token()),
        CancelledError);
    auto elapsed = std::chrono::steady_clock::now() - started;
    stopper.join();
    // The 250 ms margin allows the stop's delivery and teardown but not waiting for the stalled
    // answer.
    EXPECT_LT(elapsed, std::chrono::milliseconds(300 + 250));
    peerControl("DELETE", "/faults");
    // With the stall removed, the same client lists again without error, so cancelling did not
    // leave it unusable.
    EXPECT_NO_THROW(client.listObjects(bucket, "", std::string("/"), std::nullopt, 1000));
}

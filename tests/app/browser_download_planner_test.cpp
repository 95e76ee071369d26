// Planning downloads from a scripted listing: the peer cannot hold the keys that matter here
// (empty, "." and ".." components).
#include "browser/download_planner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_error.hpp"
#include "kestovar/r2_error.hpp"
#include "scripted_session.hpp"

namespace vandrel {
namespace {

using kestovar::R2Client;
using testing::ScriptedSession;

// One object in a scripted listing; size defaults to 1, so the cases can give keys alone.
struct Listed {
    std::string key;
    qint64 size = 1;
};

// Builds one list-objects XML page with the keys as written; a non-empty nextToken marks the page
// truncated, so the planner asks again with that token.
std::string page(const std::vector<Listed>& objects, const std::string& nextToken = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>";
    for (const Listed& o : objects) {
        xml += "<Contents><Key>" + o.key + "</Key><Size>" + std::to_string(o.size) +
               "</Size><ETag>\"e\"</ETag></Contents>";
    }
    if (!nextToken.empty()) {
        xml += "<IsTruncated>true</IsTruncated><NextContinuationToken>" + nextToken +
               "</NextContinuationToken>";
    } else {
        xml += "<IsTruncated>false</IsTruncated>";
    }
    return xml + "</ListBucketResult>";
}

Entry objectEntry(const QString& key, qint64 size) {
    Entry entry;
    entry.key = key;
    entry.size = size;
    return entry;
}

class BrowserDownloadPlannerTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    // Every request goes to the scripted session, which records it and answers with the replies
    // queued by answer().
    R2Client client{kestovar::R2Credentials{"acct", "AKID", "SECRET"}, session,
                    kestovar::TransferOptions(1, 0)};
};

TEST_F(BrowserDownloadPlannerTest, FoldersAreListedPageByPageRelativeToTheFolderShown) {
    // Three replies, used in order: two pages for a/b/ (the first truncated with token "tok+1"),
    // then an empty page for a/void/.
    session->answer(200, page({{"a/b/", 0}, {"a/b/c/d.txt", 5}, {"a/b/e f.txt", 6}}, "tok+1"));
    session->answer(200, page({{"a/b/empty/", 0}, {"a/b/z.bin", 7}}));
    session->answer(200, page({}));
    QList<Entry> entries{Entry::folder("a/b/"), objectEntry("a/x.txt", 9),
                         Entry::folder("a/void/")};

    // Each key loses the shown prefix: "a/b/c/d.txt" under "a/" becomes "b/c/d.txt". The zero-size
    // keys ending in "/" ("a/b/", "a/b/empty/") become no item, and a/void/ contributes nothing.
    DownloadPlan plan = DownloadPlanner::plan(client, "bkt", "a/", entries);

    // Items follow the order of the entries passed in: the folder's objects in listing order, then
    // x.txt.
    QList<DownloadItem> expected{{"a/b/c/d.txt", 5, "b/c/d.txt"},
                                 {"a/b/e f.txt", 6, "b/e f.txt"},
                                 {"a/b/z.bin", 7, "b/z.bin"},
                                 {"a/x.txt", 9, "x.txt"}};
    EXPECT_EQ(plan.items, expected);
    EXPECT_TRUE(plan.refused.isEmpty());
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Query parameters come in name order, and the folder's key is URL-encoded as the prefix.
    EXPECT_EQ(requests[0].request.url,
              "https://acct.r2.cloudflarestorage.com/"
              "bkt?encoding-type=url&list-type=2&max-keys=1000&prefix=a%2Fb%2F");
    // The second page carries the token, with "+" encoded as %2B.
    EXPECT_EQ(requests[1].request.url,
              "https://acct.r2.cloudflarestorage.com/bkt?continuation-token=tok%2B1&"
              "encoding-type=url&list-type=2&max-keys=1000&prefix=a%2Fb%2F");
    EXPECT_NE(requests[2].request.url.find("prefix=a%2Fvoid%2F"), std::string::npos);
}

TEST_F(BrowserDownloadPlannerTest, KeysThatWouldLeaveTheDownloadFolderAreRefused) {
    struct Case {
        const char* what;
        QString prefix;
        Entry entry;
        std::vector<Listed> listing;  // the folder's listing; none for an object
        QString refusedKey;
    };
    // After the prefix is taken off, each refused key has a "..", "." or empty piece, or starts
    // with "/": "a//x" under "a/" leaves "/x".
    const Case cases[] = {
        {"parent steps",
         "",
         Entry::folder("docs/"),
         {{"docs/ok"}, {"docs/../../etc/passwd"}},
         "docs/../../etc/passwd"},
        {"a folder named ..", "", Entry::folder("../"), {{"../evil"}}, "../evil"},
        {"absolute after the prefix", "a/", Entry::folder("a//"), {{"a//x"}}, "a//x"},
        {"current folder step", "", Entry::folder("a/"), {{"a/./y"}}, "a/./y"},
        {"empty component", "", Entry::folder("a/"), {{"a/b//c"}}, "a/b//c"},
        {"trailing dot dot", "a/", Entry::folder("a/b/"), {{"a/b/.."}}, "a/b/.."},
        {"object named ..", "dir/", objectEntry("dir/..", 1), {}, "dir/.."},
        {"object named .", "dir/", objectEntry("dir/.", 1), {}, "dir/."},
        {"object without a name", "dir/", objectEntry("dir/", 0), {}, "dir/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh session, so its queued reply and its request count stay its own.
        auto scripted = std::make_shared<ScriptedSession>();
        if (c.entry.isFolder()) scripted->answer(200, page(c.listing));
        // Same credentials and options as the fixture's client, but talking to this case's
        // session.
        R2Client scriptedClient(client.credentials, scripted, client.options);
        const DownloadPlan plan = DownloadPlanner::plan(scriptedClient, "bkt", c.prefix, {c.entry});
        EXPECT_EQ(plan.refused, QStringList{c.refusedKey});
        for (const DownloadItem& item : plan.items)
            EXPECT_NE(item.key, c.refusedKey);
        // A folder costs exactly one listing, while an object entry is checked without any
        // request.
        EXPECT_EQ(scripted->requests().size(), c.entry.isFolder() ? 1u : 0u);
    }
}

TEST_F(BrowserDownloadPlannerTest, UnsafeKeysAreLeftOutAndTheSafeOnesPlannedAllTheSame) {
    session->answer(
        200, page({{"f/good.txt", 4}, {"f/../one"}, {"f/fine", 2}, {"f/./two"}, {"f//three"}}));
    const DownloadPlan plan =
        DownloadPlanner::plan(client, "bkt", "", {objectEntry("safe.txt", 1), Entry::folder("f/")});
    QList<DownloadItem> safe{
        {"safe.txt", 1, "safe.txt"}, {"f/good.txt", 4, "f/good.txt"}, {"f/fine", 2, "f/fine"}};
    EXPECT_EQ(plan.items, safe);
    // Refused keys keep their listing order, and the safe ones around them are still planned.
    EXPECT_EQ(plan.refused, (QStringList{"f/../one", "f/./two", "f//three"}));
    // Several refusals are counted in the message, while a single one is quoted by name.
    EXPECT_EQ(DownloadPlanner::refusalText(plan.refused),
              "These 3 objects were not downloaded: their names would place the files outside "
              "the download folder.");
    EXPECT_EQ(DownloadPlanner::refusalText({"f/../one"}),
              "“f/../one” was not downloaded: its name would place the file outside the download "
              "folder.");
}

// The second page fails with 403. The R2Error reaches the caller with the service's code, and no
// partial plan is returned.
TEST_F(BrowserDownloadPlannerTest, AListingFailureIsThrownAndNothingIsPlanned) {
    session->answer(200, page({{"f/a"}}, "t"));
    session->answer(403,
                    "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>");
    try {
        DownloadPlanner::plan(client, "bkt", "", {Entry::folder("f/")});
        ADD_FAILURE() << "no error";
    } catch (const kestovar::R2Error& error) {
        EXPECT_EQ(error.code(), "AccessDenied");
    }
}

}  // namespace
}  // namespace vandrel

// Creating folders, renaming and deleting through the model, against the peer.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "accounts/account_store.hpp"
#include "browser_peer_fixture.hpp"
#include "kestovar/r2_error.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using kestovar::R2Error;

using BrowserOperationsTest = BrowserPeerTest;

// Exception text as AccountStore::describe renders it; used in assertion messages and to compare
// the DeleteFailed text.
std::string describe(const std::exception_ptr& error) {
    return AccountStore::describe(error).toStdString();
}

// Rethrows to read the R2Error code. A null pointer or any other exception gives nullopt, so
// comparing with a code fails instead of throwing.
std::optional<std::string> serviceCode(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const R2Error& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

// The keys of a DeleteObjects body, in order.
QStringList deletedKeys(const std::string& body) {
    // Every <Key> text of a DeleteObjects body, in document order.
    QStringList result;
    QRegularExpression key("<Key>([^<]*)</Key>");
    for (const auto& match : key.globalMatch(QString::fromStdString(body)))
        result.append(match.captured(1));
    return result;
}

// The row with this exact key, or nullptr, so ASSERT_TRUE(row(...)) checks that it is shown.
const Entry* row(const BrowserModel& model, const QString& key) {
    for (const Entry& entry : model.entries()) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

TEST_F(BrowserOperationsTest, CreateFolderTrimsTheNameAndShowsTheNewFolder) {
    struct Case {
        QString typed;
        std::string created;  // the marker written; none for a name that trims to nothing
        QString row;          // the row that shows it
    };
    // Whitespace and surrounding slashes are trimmed. "a/b" writes the marker "x/a/b/", but the
    // delimited listing of "x/" shows it as "x/a/". Names that trim to nothing send no PUT.
    const Case cases[] = {
        {"  /photos/ \n", "x/photos/", "x/photos/"},
        {"a/b", "x/a/b/", "x/a/"},
        {"Ünï cødé", "x/Ünï cødé/", "x/Ünï cødé/"},
        {"///", "", ""},
        {" \t\n ", "", ""},
    };
    put("x/seed", "s");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "x/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // PUTs are counted per case because all cases share one model and one peer.
        const int puts = sent("PUT");
        QFuture<void> created = model->createFolder(c.typed);
        if (c.created.empty()) {
            EXPECT_TRUE(created.isFinished());
            QTest::qWait(50);
            EXPECT_EQ(sent("PUT"), puts);
            continue;
        }
        ASSERT_TRUE(finished(created));
        EXPECT_FALSE(failure(created)) << describe(failure(created));
        EXPECT_EQ(sent("PUT"), puts + 1);
        auto keys = allKeys();
        EXPECT_NE(std::find(keys.begin(), keys.end(), c.created), keys.end());
        // The new row is already shown when the future finishes, so the reload completes before
        // createFolder's future does.
        ASSERT_TRUE(row(*model, c.row)) << "reloaded before the future finished";
        EXPECT_TRUE(row(*model, c.row)->isFolder());
    }
}

TEST_F(BrowserOperationsTest, AFailedCreateFolderIsThrownWithoutAReload) {
    // The bucket does not exist, so the marker PUT fails with NoSuchBucket and no listing is sent;
    // the model was never opened.
    auto model = makeModel(bucket + "-missing");
    QFuture<void> created = model->createFolder("new");
    ASSERT_TRUE(finished(created));
    EXPECT_EQ(serviceCode(failure(created)), "NoSuchBucket");
    QTest::qWait(50);
    EXPECT_EQ(sent("GET"), 0);
}

TEST_F(BrowserOperationsTest, RenameCopiesDeletesAndReloadsOrDoesNothing) {
    put("r/notes.txt", "hello");
    put("r/sub/inner", "i");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "r/"));
    ASSERT_TRUE(row(*model, "r/notes.txt"));
    const Entry notes = *row(*model, "r/notes.txt");

    struct NoOp {
        Entry entry;
        QString name;
    };
    // The same name once trimmed, a name with a slash, a blank name and a folder entry: each
    // returns a finished future and sends nothing.
    const NoOp noOps[] = {
        {notes, "  notes.txt \n"}, {notes, "a/b"}, {notes, "   "}, {Entry::folder("r/sub/"), "x"}};
    for (const NoOp& c : noOps) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_TRUE(model->rename(c.entry, c.name).isFinished());
    }
    QTest::qWait(50);
    // Only the listing from openAndWait was sent.
    EXPECT_EQ(sent("PUT") + sent("DELETE") + sent("GET"), 1) << "only the first listing";

    QFuture<void> renamed = model->rename(notes, " new.txt ");
    ASSERT_TRUE(finished(renamed));
    EXPECT_FALSE(failure(renamed)) << describe(failure(renamed));
    // The initial listing, the copy PUT to the new key, the DELETE of the old key, then the reload
    // listing.
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].method, "PUT");  // the copy
    EXPECT_NE(requests[1].url.find("/r/new.txt"), std::string::npos);
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_NE(requests[2].url.find("/r/notes.txt"), std::string::npos);
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(allKeys(), (std::vector<std::string>{"r/new.txt", "r/sub/inner"}));
    EXPECT_EQ(keys(model->entries()), (QStringList{"r/sub/", "r/new.txt"}));
    // Size 5 is the length of "hello", so the content was carried over by the copy.
    EXPECT_EQ(client.headObject(bucket, "r/new.txt").size, 5);
}

TEST_F(BrowserOperationsTest, ARowOfTheFolderJustLeftIsRenamedInItsOwnFolder) {
    put("r/notes.txt", "hello");
    put("elsewhere/seed", "s");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "r/"));
    const Entry notes = *row(*model, "r/notes.txt");

    // The rows still shown are those of "r/" until the new folder's listing arrives.
    model->open("elsewhere/");
    // Called before the listing of "elsewhere/" arrives; the new key is built from the entry's own
    // folder "r/", not from the folder now open.
    QFuture<void> renamed = model->rename(notes, "new.txt");
    ASSERT_TRUE(finished(renamed));
    EXPECT_FALSE(failure(renamed)) << describe(failure(renamed));
    const auto keys = allKeys();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
              (std::set<std::string>{"elsewhere/seed", "r/new.txt"}));
}

TEST_F(BrowserOperationsTest, AFailedRenameIsThrownWithoutDeletingOrReloading) {
    put("r/keep.txt", "k");
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "r/"));
    // A real row whose key names nothing stored, so the copy fails with NoSuchKey.
    Entry vanished = *row(*model, "r/keep.txt");
    vanished.key = "r/vanished.txt";
    QFuture<void> renamed = model->rename(vanished, "other.txt");
    ASSERT_TRUE(finished(renamed));
    EXPECT_EQ(serviceCode(failure(renamed)), "NoSuchKey");
    QTest::qWait(50);
    // After the failed copy there is no DELETE, and the only GET is the one from opening "r/", so
    // no reload was made.
    EXPECT_EQ(sent("DELETE"), 0);
    EXPECT_EQ(sent("GET"), 1);
    EXPECT_EQ(allKeys(), (std::vector<std::string>{"r/keep.txt"}));
}

class BrowserDeleteTest : public BrowserPeerTest {
protected:
    void SetUp() override {
        BrowserPeerTest::SetUp();
        // "d/" is a marker, with "d/x" and "d/y/z" below it; "dx" shares the letter but is not
        // under "d/".
        put({"a.txt", "d/", "d/x", "d/y/z", "dx", "keep.txt"});
        model = makeModel();
        QFuture<void> listed = model->reload();
        ASSERT_TRUE(finished(listed));
        // The root listing shows the one folder "d/" first, then the three top-level objects.
        ASSERT_EQ(keys(model->entries()), (QStringList{"d/", "a.txt", "dx", "keep.txt"}));
        // Given as the view gives them: the object before the folder.
        chosen = {*row(*model, "a.txt"), *row(*model, "d/")};
    }

    // Keys of every POST (DeleteObjects) body, in the order the requests were sent.
    QStringList submitted() const {
        QStringList result;
        for (const SentRequest& r : session->requests()) {
            if (r.method == "POST") result += deletedKeys(r.body);
        }
        return result;
    }

    std::unique_ptr<BrowserModel> model;
    QList<Entry> chosen;
};

TEST_F(BrowserDeleteTest, ObjectsThenEverythingBelowEachFolderAreDeletedAndCounted) {
    QFuture<int> deleted = model->deleteEntries(chosen);
    ASSERT_TRUE(finished(deleted));
    ASSERT_FALSE(failure(deleted)) << describe(failure(deleted));
    // Four deleted: "a.txt", then "d/" and everything under it from a listing of the folder; "dx"
    // stays because it is not below "d/".
    EXPECT_EQ(deleted.result(), 4);
    EXPECT_EQ(submitted(), (QStringList{"a.txt", "d/", "d/x", "d/y/z"}));
    EXPECT_EQ(allKeys(), (std::vector<std::string>{"dx", "keep.txt"}));
    EXPECT_EQ(keys(model->entries()), (QStringList{"dx", "keep.txt"}));
}

TEST_F(BrowserDeleteTest, AnEmptyFolderWithoutAMarkerSendsNoDeleteRequest) {
    // A folder with nothing stored under it: the count is 0 and no POST is sent.
    QFuture<int> deleted = model->deleteEntries({Entry::folder("ghost/")});
    ASSERT_TRUE(finished(deleted));
    ASSERT_FALSE(failure(deleted)) << describe(failure(deleted));
    EXPECT_EQ(deleted.result(), 0);
    EXPECT_EQ(sent("POST"), 0);
    EXPECT_EQ(allKeys().size(), 6u);
}

TEST_F(BrowserDeleteTest, RefusedKeysFailWithDeleteFailedAfterTheFolderIsReloaded) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> refused;  // key, message
        std::string text;
    };
    const Case cases[] = {
        {{{"d/x", "Access Denied"}}, "DeleteFailed: 1 not deleted, e.g. d/x: Access Denied"},
        {{{"d/y/z", "Internal Error"}, {"a.txt", "Access Denied"}},
         "DeleteFailed: 2 not deleted, e.g. d/y/z: Internal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the chosen keys back after the previous case and reloads, so the model shows them
        // again.
        put({"a.txt", "d/", "d/x", "d/y/z"});
        QFuture<void> relisted = model->reload();
        ASSERT_TRUE(finished(relisted));
        // The peer's DeleteObjects answer is edited to list the given keys as refused, the errors
        // inserted before the closing tag.
        session->rewrite("POST", "?delete", [&](std::string& body) {
            std::string errors;
            for (const auto& [key, message] : c.refused) {
                errors += "<Error><Key>" + key + "</Key><Code>AccessDenied</Code><Message>" +
                          message + "</Message></Error>";
            }
            body.insert(body.rfind("</DeleteResult>"), errors);
        });

        QStringList rowsAtFailure;
        std::optional<R2Error> error;
        QObject context;
        QFuture<int> deleted = model->deleteEntries(chosen);
        // The continuation runs on this thread; onFailed keeps the R2Error and the rows the model
        // shows at that moment.
        auto observed = deleted.then(&context, [](int) { ADD_FAILURE() << "no error"; })
                            .onFailed(&context, [&](const R2Error& e) {
                                error = e;
                                rowsAtFailure = keys(model->entries());
                            });
        ASSERT_TRUE(finished(observed));
        ASSERT_TRUE(error);
        // Status 200 because the DeleteObjects answer itself succeeded; the error is built from
        // its per-key Error elements.
        EXPECT_EQ(error->status(), 200);
        EXPECT_EQ(error->code(), "DeleteFailed");
        // The text gives the number refused and the first refused key in the answer, which is
        // "d/y/z" in the second case.
        EXPECT_EQ(describe(failure(deleted)), c.text);
        // The folder was reloaded before the failure reached the continuation, so the rows already
        // lack the deleted keys.
        EXPECT_EQ(rowsAtFailure, (QStringList{"dx", "keep.txt"})) << "reloaded first";
    }
}

TEST_F(BrowserDeleteTest, AFailedListingOfAFolderDeletesNothing) {
    // Every listing of the bucket answers 500, so listing the contents of "d/" fails with
    // InternalError.
    arm(R"({"method":"GET","path":"/)" + bucket + R"(","action":"status","status":500})");
    const int listings = sent("GET");
    QFuture<int> deleted = model->deleteEntries(chosen);
    ASSERT_TRUE(finished(deleted));
    EXPECT_EQ(serviceCode(failure(deleted)), "InternalError");
    QTest::qWait(50);
    EXPECT_EQ(sent("POST"), 0);
    EXPECT_EQ(sent("GET"), listings + 1) << "no reload";
    // All six keys remain, "a.txt" included, so no object is deleted when a folder's listing
    // fails.
    EXPECT_EQ(allKeys().size(), 6u);
}

}  // namespace
}  // namespace vandrel

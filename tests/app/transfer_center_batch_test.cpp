// What happens when the last transfer of an upload batch ends: links on the clipboard, the
// notification, removal of finished rows, and a retried member finishing the batch again.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>

#include "fake_notification_service.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfer_center_fixture.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;

// Each test starts with the fake notification service registered and the clipboard set to
// "before". A test can then tell whether the center wrote links or left the clipboard alone.
class UploadBatchTest : public TransferCenterFixture {
protected:
    void SetUp() override {
        TransferCenterFixture::SetUp();
        // A missing registration fails setup here rather than showing up later as a notification
        // wait that times out.
        ASSERT_TRUE(notifications.isRegistered());
        // The WithoutLinkCopying test compares against this sentinel text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Three files to "shared/" in one batch; the upload of b.txt fails once.
    QList<Transfer*> uploadThreeWithOneFailing(const QUuid& accountID) {
        // Armed before queueing, so the first PUT to "/<bucket>/shared/b.txt" gets a 500 answer.
        // Because the count is 1, a later retry of b.txt goes through.
        arm("PUT", "shared/b.txt", "status", 1);
        QList<Transfer*> queued =
            queueUpload({writeFile("three/a.txt", "a"), writeFile("three/b.txt", "bb"),
                         writeFile("three/c.txt", "ccc")},
                        "shared/", accountID);
        // This is EXPECT rather than ASSERT because the helper returns a value. On a timeout the
        // caller still gets the list and its own checks report the states.
        EXPECT_TRUE(waitEnded(queued));
        return queued;
    }

    FakeNotificationService notifications;
};

TEST_F(UploadBatchTest, PublicLinksOfTheFinishedFilesGoToTheClipboardInListOrder) {
    Account cdn = addAccount({{bucket, QStringLiteral("files.example.com")}});
    // The spy is made before queueing so that the batch's single batchFinished is caught. Each
    // entry's first argument is the batch ID.
    QSignalSpy finished(center.get(), &TransferCenter::batchFinished);
    QList<Transfer*> queued = uploadThreeWithOneFailing(cdn.id);

    // The kinds come back in queueing order a, b, c, and only b meets the armed fault.
    EXPECT_EQ(kinds(queued), (QList<Kind>{Kind::finished, Kind::failed, Kind::finished}));
    EXPECT_FALSE(queued[1]->state().message().isEmpty());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toUuid(), queued[0]->batch());
    // Only finished members get a link, joined by newlines in list order. b.txt is left out, and
    // the "before" sentinel is replaced.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "https://files.example.com/shared/a.txt\n"
              "https://files.example.com/shared/c.txt");
    ASSERT_TRUE(notifications.waitForCount(1));
    // The summary counts finished members (2). When a member failed, the body gives the failed
    // count instead of a clipboard note.
    EXPECT_EQ(notifications.received()[0].summary, "Uploaded 2 files");
    EXPECT_EQ(notifications.received()[0].body, "1 failed.");
    // Finished rows stay unless asked otherwise.
    EXPECT_EQ(center->transfers(), queued);

    // Retried, the failed member runs again from zero and finishes the batch a second time,
    // counting every member still in the list.
    center->retry(queued[1]);
    // retry changes the state synchronously, before any event loop turn.
    EXPECT_NE(queued[1]->state().kind(), Kind::failed);
    // Progress is reset, so the retried upload is counted from zero and not from its failed
    // attempt.
    EXPECT_EQ(queued[1]->completed(), 0);
    ASSERT_TRUE(waitEnded(queued));
    EXPECT_EQ(queued[1]->state(), TransferState(Kind::finished));
    // The same batch ends a second time, and a second batchFinished is emitted.
    ASSERT_EQ(finished.count(), 2);
    // All three members are counted now, because the earlier finished rows stayed in the list.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "https://files.example.com/shared/a.txt\n"
              "https://files.example.com/shared/b.txt\n"
              "https://files.example.com/shared/c.txt");
    ASSERT_TRUE(notifications.waitForCount(2));
    EXPECT_EQ(notifications.received()[1].summary, "Uploaded 3 files");
    // With nothing failed, the body carries the clipboard note.
    EXPECT_EQ(notifications.received()[1].body, "The link is on the clipboard.");
    // A size of 2 bytes ("bb") shows that the retry sent the whole file.
    EXPECT_EQ(peerClient().headObject(bucket.toStdString(), "shared/b.txt").size, 2);
}

TEST_F(UploadBatchTest, LinkFormsFollowTheLinkPreferences) {
    // The presigned patterns below require X-Amz-Expires=3600 to match this setting.
    Preferences::setValue(PreferenceKey::linkExpirySeconds, 3600.0);
    Account cdn = addAccount({{bucket, QStringLiteral("files.example.com")}});
    // The host is built from the account ID "testacct" set in addAccount, followed by the bucket
    // and key. The bucket is escaped because its name comes from makeBucket. The space in "read
    // me.md" appears as %20.
    const QString presigned =
        QStringLiteral(
            "https://testacct\\.r2\\.cloudflarestorage\\.com/%1/docs/read%20me\\.md\\?"
            "\\S*X-Amz-Expires=3600\\S*")
            .arg(QRegularExpression::escape(bucket));
    // Each case holds the value written to linkFormat, whether the upload uses the account with a
    // public domain, and a regex that the whole clipboard text must match.
    struct Case {
        const char* format;
        bool publicDomain;
        QString pattern;
    };
    // markdown gives an image link to the public URL, or to a presigned URL when there is no
    // domain. url without a domain gives a bare presigned URL. An unknown format with a domain
    // falls back to the plain public URL.
    const Case cases[] = {
        {"markdown", true,
         QStringLiteral("!\\[read me\\.md\\]\\(https://files\\.example\\.com/"
                        "docs/read%20me\\.md\\)")},
        {"markdown", false, QStringLiteral("!\\[read me\\.md\\]\\(%1\\)").arg(presigned)},
        {"url", false, presigned},
        {"something else", true,
         QStringLiteral("https://files\\.example\\.com/docs/read%20me\\.md")},
    };
    // The same local file is uploaded in every case. With prefix "docs/" its key becomes
    // "docs/read me.md".
    const QString file = writeFile("docs/read me.md", "# hello");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Preferences::setValue(PreferenceKey::linkFormat, QString::fromUtf8(c.format));
        // account.id is the fixture's default account, which has no public domains.
        QList<Transfer*> queued =
            queueUpload({file}, "docs/", c.publicDomain ? cdn.id : account.id);
        ASSERT_TRUE(waitEnded(queued));
        ASSERT_EQ(queued[0]->state(), TransferState(Kind::finished));
        const QString text = QGuiApplication::clipboard()->text();
        // The anchored pattern must match the entire clipboard, so any extra line or text fails.
        // The failure prints the actual text.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.pattern))
                        .match(text)
                        .hasMatch())
            << text.toStdString();
    }
}

TEST_F(UploadBatchTest, WithoutLinkCopyingTheClipboardStaysAndTheNoteIsLeftOut) {
    Preferences::setValue(PreferenceKey::copyLinkAfterUpload, false);
    // An empty prefix and no account argument send the files to the bucket root under the default
    // account.
    QList<Transfer*> queued = queueUpload({writeFile("x.txt", "x"), writeFile("y.txt", "y")}, "");
    ASSERT_TRUE(waitEnded(queued));
    ASSERT_TRUE(notifications.waitForCount(1));
    EXPECT_EQ(notifications.received()[0].summary, "Uploaded 2 files");
    // With no failures and no link copied, the body is empty.
    EXPECT_EQ(notifications.received()[0].body, "");
    // The clipboard keeps its sentinel.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(UploadBatchTest, RemovingFinishedTransfersKeepsTheFailedOnes) {
    Preferences::setValue(PreferenceKey::removeFinishedTransfers, true);
    // A limit of 6 leaves room for the stalled upload and all three batch members to run together.
    Preferences::setValue(PreferenceKey::maxTransfers, 6);
    // Another batch still running keeps its finished rows until it ends itself.
    arm("PUT", "slow/", "stall", 1);
    // Removed rows are deleted, so QPointer is used here: it turns null instead of dangling.
    QList<QPointer<Transfer>> slow = queueUploadTracked({writeFile("slow/s.txt", "s")}, "slow/");
    arm("PUT", "shared/b.txt", "status", 1);
    QList<QPointer<Transfer>> queued =
        queueUploadTracked({writeFile("three/a.txt", "a"), writeFile("three/b.txt", "bb"),
                            writeFile("three/c.txt", "ccc")},
                           "shared/");
    ASSERT_EQ(queued.size(), 3);
    ASSERT_TRUE(waitEnded(queued));

    ASSERT_FALSE(queued[1].isNull());
    EXPECT_EQ(queued[1]->state().kind(), Kind::failed);
    // The finished a and c are gone from the list. The failed b stays, and so does the
    // still-running slow row.
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{slow[0].data(), queued[1].data()}));
    // The removed rows are deleted once the event loop turns.
    EXPECT_TRUE(waitUntil([&] { return queued[0].isNull() && queued[2].isNull(); }));

    // Cancelling ends the slow batch.
    center->cancel(slow[0]);
    ASSERT_TRUE(waitEnded(slow));
    // The cancelled row is not removed as a finished one, so the list is unchanged.
    EXPECT_EQ(center->transfers(), (QList<Transfer*>{slow[0].data(), queued[1].data()}));
}

TEST_F(UploadBatchTest, BatchesEndingAtStartOrWhileQueuedStillFinish) {
    // With one transfer at a time, a second batch waits queued behind the first.
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    QSignalSpy finished(center.get(), &TransferCenter::batchFinished);

    // Every member fails at its start: no task ever ends in this batch.
    QList<Transfer*> orphaned = queueUpload(
        {writeFile("gone/a.txt", "a"), writeFile("gone/b.txt", "b")}, "gone/", QUuid::createUuid());
    // A fresh random account ID names no saved account, so both members fail when they start. The
    // batch still finishes exactly once, with "Uploaded 0 files" and "2 failed.".
    EXPECT_EQ(kinds(orphaned), (QList<Kind>{Kind::failed, Kind::failed}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toUuid(), orphaned[0]->batch());
    ASSERT_TRUE(notifications.waitForCount(1));
    EXPECT_EQ(notifications.received()[0].summary, "Uploaded 0 files");
    EXPECT_EQ(notifications.received()[0].body, "2 failed.");

    // Every member is cancelled while it waits behind another batch.
    arm("PUT", "held/", "stall", 1);
    // The stalled PUT keeps held running, occupying the single slot.
    QList<Transfer*> held = queueUpload({writeFile("held/h.txt", "h")}, "held/");
    QList<Transfer*> waiting =
        queueUpload({writeFile("wait/a.txt", "a"), writeFile("wait/b.txt", "b")}, "wait/");
    // The three kinds are checked together to show held running and both wait/ members queued.
    ASSERT_EQ(kinds(held + waiting), (QList<Kind>{Kind::running, Kind::queued, Kind::queued}));
    center->cancel(waiting[0]);
    // The batch must not end while one member is still queued.
    EXPECT_EQ(finished.count(), 1) << "one member still waits";
    center->cancel(waiting[1]);
    // Cancelling the last queued member ends the batch. Cancelled members count under "failed" in
    // the notification.
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished[1][0].toUuid(), waiting[0]->batch());
    ASSERT_TRUE(notifications.waitForCount(2));
    EXPECT_EQ(notifications.received()[1].summary, "Uploaded 0 files");
    EXPECT_EQ(notifications.received()[1].body, "2 failed.");
    // Cancelling another batch's queued members leaves the running one alone.
    EXPECT_EQ(held[0]->state().kind(), Kind::running);
}

}  // namespace
}  // namespace vandrel::testing

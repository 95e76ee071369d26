// The sidebar: bucket lists and their status rows, creating, pinning and deleting buckets,
// and removing accounts.
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "kestovar/r2_error.hpp"
#include "peer.hpp"
#include "shell/bucket_dialogs.hpp"
#include "shell/content_view.hpp"
#include "shell/sidebar.hpp"
#include "shell/sidebar_model.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

using SidebarTest = WindowFixture;

// Finds the action by object name anywhere under the menu and fires it as a click would. A failed
// assertion here returns only from this helper, so the calling test carries on and fails at its
// next check.
void trigger(QMenu* menu, const char* action) {
    QAction* found = menu->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}

// Asks the peer itself rather than the sidebar, so it reports what exists on the service whatever
// the window shows; names must match exactly.
bool bucketExists(const std::string& name) {
    for (const auto& bucket : peerClient().listBuckets()) {
        if (bucket.name == name) return true;
    }
    return false;
}

// Requests the peer saw with `method` on the path of `bucket`.
int requestsTo(const QString& method, const QString& bucket) {
    // Reads the peer's whole request log as a JSON array and counts the entries whose method
    // matches and whose path is the bucket or lies under it; for "team", "/team" and "/team/a.txt"
    // count but "/teams" does not.
    const QJsonArray log =
        QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/log"))).array();
    int count = 0;
    for (const QJsonValue& entry : log) {
        const QString path = entry.toObject()["path"].toString();
        count += entry.toObject()["method"].toString() == method &&
                 (path == "/" + bucket || path.startsWith("/" + bucket + "/"));
    }
    return count;
}

// Four accounts cover the status cases side by side in one window: a token refused the listing
// with and without a pin, a missing secret with a pin, and a full account.
TEST_F(SidebarTest, StatusRowsFollowTheBucketListState) {
    const Account scoped = storeAccount("Scoped", true);
    const Account scopedPinned = storeAccount("Scoped pinned", true, {"team-alpha"});
    const Account noSecret = storeAccount("No secret", false, {"kept"}, false);
    const Account full = storeAccount("Full");
    open();
    waitLoaded();

    // A token that may not list buckets: the access-denied text, and a way to add one.
    EXPECT_TRUE(sidebarBuckets(scoped.id).isEmpty());
    // The expected text comes from AccountStore::describe on a 403 AccessDenied service error, so
    // it follows describe's wording; the second entry stands for the button in the status row.
    EXPECT_EQ(sidebarStatus(scoped.id),
              (QStringList{AccountStore::describe(std::make_exception_ptr(
                               kestovar::R2Error::service(403, "AccessDenied", "Access Denied"))),
                           "[pin button]"}));
    // The same token with a pinned bucket shows that bucket and no status.
    EXPECT_EQ(sidebarBuckets(scopedPinned.id), QStringList{"team-alpha"});
    EXPECT_TRUE(sidebarStatus(scopedPinned.id).isEmpty());
    // No secret: pinned names stay, the failure shows, no button since something is pinned.
    EXPECT_EQ(sidebarBuckets(noSecret.id), QStringList{"kept"});
    EXPECT_EQ(sidebarStatus(noSecret.id),
              QStringList{"The secret access key is missing. Edit the account to add it."});
    EXPECT_FALSE(sidebarBuckets(full.id).isEmpty());
    EXPECT_TRUE(sidebarStatus(full.id).isEmpty());

    // The status row's button opens the dialog that adds a bucket by name.
    auto* pin = waitFor<QAbstractButton>("statusPinButton");
    ASSERT_NE(pin, nullptr);
    pin->click();
    auto* dialog = waitFor<BucketNameDialog>("bucketNameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->purpose(), BucketNameDialog::Purpose::pin);
    // Rejected, so nothing is pinned.
    dialog->reject();
}

TEST_F(SidebarTest, AddBucketByNameTrimsBlanksAndSelectsAtOnce) {
    const Account account = storeAccount("Scoped", true);
    open();
    waitLoaded();
    trigger(sidebar().accountMenu(account.id), "pinBucketAction");
    auto* dialog = waitFor<BucketNameDialog>("bucketNameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->purpose(), BucketNameDialog::Purpose::pin);
    // Spaces and a tab on both sides, which must be gone from both the stored pin and the
    // selection.
    dialog->field()->setText("  team-beta \t ");
    dialog->findChild<QAbstractButton*>("bucketNameDialogConfirm")->click();

    const BucketRef expected{account.id, "team-beta"};
    EXPECT_EQ(store().account(account.id)->pinnedBuckets, QStringList{"team-beta"});
    EXPECT_EQ(content().selection(), expected);
    // The tree's current row follows too, so the sidebar and the content view point at the same
    // bucket.
    EXPECT_EQ(SidebarModel::bucket(sidebar().tree()->currentIndex()), expected);
    // A line break around the name is trimmed too; the pinned name is not added twice.
    sidebar().submitBucketName(false, account.id, "\n team-alpha \n");
    // Pins are stored in the order they were added; the sidebar below lists them sorted, with
    // team-alpha first.
    EXPECT_EQ(store().account(account.id)->pinnedBuckets, (QStringList{"team-beta", "team-alpha"}));
    EXPECT_EQ(content().selection(), (BucketRef{account.id, "team-alpha"}));
    // The denied listing still says so, without offering a button now that names are pinned;
    // listed again (AccessDenied with pins) the account shows no status row.
    waitLoaded();
    // A single entry: the denied text alone, since the pin button is no longer offered.
    EXPECT_EQ(sidebarStatus(account.id).size(), 1);
    // Only a fresh listing, started by the reload action, clears the row, as the next check shows.
    trigger(sidebar().accountMenu(account.id), "reloadBucketsAction");
    waitLoaded();
    EXPECT_TRUE(sidebarStatus(account.id).isEmpty());
    EXPECT_EQ(sidebarBuckets(account.id), (QStringList{"team-alpha", "team-beta"}));
}

TEST_F(SidebarTest, CreateBucketSelectsItOrShowsTheServiceError) {
    const Account account = storeAccount("Full");
    open();
    waitLoaded();
    // Clears the peer's request log so that requestsTo counts only requests made from here on.
    peerControl("DELETE", "/log");

    // An empty or all-blank name does nothing.
    trigger(sidebar().accountMenu(account.id), "createBucketAction");
    auto* dialog = waitFor<BucketNameDialog>("bucketNameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->purpose(), BucketNameDialog::Purpose::create);
    dialog->field()->setText("   ");
    dialog->findChild<QAbstractButton*>("bucketNameDialogConfirm")->click();
    // Gives a request, had one been sent, time to reach the peer before the checks below.
    QTest::qWait(300);
    EXPECT_EQ(requestsTo("PUT", ""), 0);
    EXPECT_EQ(findVisible<QMessageBox>("errorAlert"), nullptr);
    EXPECT_EQ(content().selection(), std::nullopt);

    // The service refuses the name: its error in an alert, nothing selected.
    sidebar().submitBucketName(true, account.id, "Not_A_Bucket");
    QMessageBox* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    // The headline is fixed, and the service's message goes in the informative text, which is
    // checked only for being non-empty so the peer's wording is not tied down.
    EXPECT_EQ(alert->text(), "Something went wrong");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    EXPECT_EQ(content().selection(), std::nullopt);
    alert->close();

    // Created: listed and selected.
    const QString name =
        QString::fromStdString("win-create-" + std::to_string(std::rand() % 100000));
    // The spaces around the name are trimmed before creating, so the selection and the listing are
    // compared against the bare name.
    sidebar().submitBucketName(true, account.id, "  " + name + " ");
    // The selection arrives only after the peer answers, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return content().selection() == BucketRef{account.id, name}; }));
    EXPECT_TRUE(bucketExists(name.toStdString()));
    EXPECT_TRUE(sidebarBuckets(account.id).contains(name));
    EXPECT_EQ(SidebarModel::bucket(sidebar().tree()->currentIndex()),
              (BucketRef{account.id, name}));
}

TEST_F(SidebarTest, CreateOrDeleteWithoutSecretShowsTheMissingSecret) {
    const Account account = storeAccount("No secret", false, {"kept"}, false);
    open();
    waitLoaded();
    // Cleared so that the check at the end sees only requests from this test.
    peerControl("DELETE", "/log");
    sidebar().submitBucketName(true, account.id, "never-made");
    QMessageBox* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    // The same sentence as the missing-secret status row in the first test.
    EXPECT_EQ(alert->informativeText(),
              "The secret access key is missing. Edit the account to add it.");
    alert->close();
    EXPECT_EQ(content().selection(), std::nullopt);

    content().setSelection(BucketRef{account.id, "kept"});
    // Called directly, not through the menu, so no confirmation has to be answered before the
    // alert appears.
    sidebar().deleteBucket(BucketRef{account.id, "kept"});
    alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    // Nothing was deleted or unpinned.
    EXPECT_EQ(store().account(account.id)->pinnedBuckets, QStringList{"kept"});
    EXPECT_EQ(content().selection(), (BucketRef{account.id, "kept"}));
    // No PUT for the name reached the peer, so the missing secret stopped the create before any
    // request was sent.
    EXPECT_EQ(requestsTo("PUT", "never-made"), 0);
}

TEST_F(SidebarTest, DeleteAsksFirstAndClearsOnlyItsOwnSelection) {
    const Account account = storeAccount("Full");
    // The returned name is used from here on, not the prefix passed in.
    const QString selected = QString::fromStdString(makeBucket(peerClient(), "win-keep"));
    const QString other = QString::fromStdString(makeBucket(peerClient(), "win-other"));
    const QString full = QString::fromStdString(makeBucket(peerClient(), "win-full"));
    // One object makes this bucket non-empty, so the service refuses to delete it below.
    peerClient().putObject(full.toStdString(), "a.txt", "a", std::nullopt);
    open();
    waitLoaded();
    const BucketRef keep{account.id, selected};
    content().setSelection(keep);

    // Another bucket: the selection stays.
    trigger(sidebar().bucketMenu(BucketRef{account.id, other}), "deleteBucketAction");
    // Confirms the dialog that the menu action opens.
    answer("deleteBucketConfirmation", "deleteBucketConfirmationConfirm");
    // The row goes only once the deletion finishes, so the test waits for it before asking the
    // peer.
    ASSERT_TRUE(waitUntil([&] { return !sidebarBuckets(account.id).contains(other); }));
    EXPECT_FALSE(bucketExists(other.toStdString()));
    EXPECT_EQ(content().selection(), keep);

    // A bucket that is not empty: the service's refusal in an alert; all stays.
    content().setSelection(BucketRef{account.id, full});
    trigger(sidebar().bucketMenu(BucketRef{account.id, full}), "deleteBucketAction");
    answer("deleteBucketConfirmation", "deleteBucketConfirmationConfirm");
    QMessageBox* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    alert->close();
    EXPECT_TRUE(bucketExists(full.toStdString()));
    EXPECT_EQ(content().selection(), (BucketRef{account.id, full}));

    // Cancel deletes nothing; the selected bucket, deleted, clears the selection.
    content().setSelection(keep);
    trigger(sidebar().bucketMenu(keep), "deleteBucketAction");
    answer("deleteBucketConfirmation", "deleteBucketConfirmationCancel");
    // Leaves time for a delete to reach the peer, had cancel not stopped it.
    QTest::qWait(200);
    EXPECT_TRUE(bucketExists(selected.toStdString()));
    trigger(sidebar().bucketMenu(keep), "deleteBucketAction");
    answer("deleteBucketConfirmation", "deleteBucketConfirmationConfirm");
    ASSERT_TRUE(waitUntil([&] { return content().selection() == std::nullopt; }));
    EXPECT_FALSE(bucketExists(selected.toStdString()));
}

TEST_F(SidebarTest, RemoveAccountAsksFirstThenClearsTheSelection) {
    const Account account = storeAccount("Going");
    const Account staying = storeAccount("Staying");
    open();
    waitLoaded();
    // The bucket need not exist; what matters is that the selection belongs to the account about
    // to be removed.
    content().setSelection(BucketRef{account.id, "some-bucket"});

    trigger(sidebar().accountMenu(account.id), "removeAccountAction");
    QMessageBox* box = waitFor<QMessageBox>("removeAccountConfirmation");
    ASSERT_NE(box, nullptr);
    // The account's name appears in curly quotes.
    EXPECT_EQ(box->text(), "Remove “Going”?");
    EXPECT_TRUE(store().account(account.id).has_value());
    // Cancelled, so the account and the selection must both stay.
    answer("removeAccountConfirmation", "removeAccountConfirmationCancel");
    QTest::qWait(100);
    EXPECT_TRUE(store().account(account.id).has_value());
    EXPECT_TRUE(content().selection().has_value());

    trigger(sidebar().accountMenu(account.id), "removeAccountAction");
    answer("removeAccountConfirmation", "removeAccountConfirmationConfirm");
    // Checked without waiting, as soon as the confirmation is answered.
    EXPECT_FALSE(store().account(account.id).has_value());
    EXPECT_EQ(content().selection(), std::nullopt);
    // An invalid header index means the account's row is gone from the sidebar model.
    EXPECT_FALSE(sidebar().model()->headerOf(account.id).isValid());
    // The cache is reset first so that the two lookups below read the keychain again rather than
    // values kept in memory; the other account's secret must survive.
    Keychain::resetCache();
    EXPECT_FALSE(Keychain::secret(account.id).has_value());
    EXPECT_TRUE(Keychain::secret(staying.id).has_value());
}

TEST_F(SidebarTest, PublicDomainDialogStoresTheTrimmedDomain) {
    // Pinned, so the bucket's menu carries the unpin action checked at the end.
    const Account account = storeAccount("Full", false, {"site"});
    open();
    const BucketRef site{account.id, "site"};
    trigger(sidebar().bucketMenu(site), "publicDomainAction");
    auto* dialog = waitFor<PublicDomainDialog>("publicDomainDialog");
    ASSERT_NE(dialog, nullptr);
    // No domain is stored yet, so the field opens empty.
    EXPECT_TRUE(dialog->field()->text().isEmpty());
    dialog->field()->setText("  files.example.com ");
    dialog->findChild<QAbstractButton*>("publicDomainDialogConfirm")->click();
    // Stored under the bucket's name, with the blanks trimmed.
    EXPECT_EQ(store().account(account.id)->publicDomains.value("site"), "files.example.com");

    // Reopened it shows the domain; emptied it removes it.
    trigger(sidebar().bucketMenu(site), "publicDomainAction");
    dialog = waitFor<PublicDomainDialog>("publicDomainDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "files.example.com");
    // Blanks and a line break count as empty, so the entry is removed rather than stored empty.
    dialog->field()->setText(" \n ");
    dialog->findChild<QAbstractButton*>("publicDomainDialogConfirm")->click();
    EXPECT_FALSE(store().account(account.id)->publicDomains.contains("site"));

    // Only pinned buckets can be removed from the sidebar.
    QMenu* menu = sidebar().bucketMenu(site);
    ASSERT_NE(menu->findChild<QAction*>("unpinBucketAction"), nullptr);
    trigger(menu, "unpinBucketAction");
    EXPECT_TRUE(store().account(account.id)->pinnedBuckets.isEmpty());
    // "listed" was never pinned, so its menu lacks the action.
    EXPECT_EQ(sidebar()
                  .bucketMenu(BucketRef{account.id, "listed"})
                  ->findChild<QAction*>("unpinBucketAction"),
              nullptr);
}

}  // namespace
}  // namespace vandrel::testing

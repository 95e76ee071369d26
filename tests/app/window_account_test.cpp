// Adding and editing accounts from the main window through the account form, against the peer.
#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "accounts/account_form.hpp"
#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "peer.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/sidebar.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

// Drives the account form through its named child widgets, as a user would.
class AccountFormWindowTest : public WindowFixture {
protected:
    // Waits for the form by object name, so each call finds the one currently open.
    AccountForm* form() { return waitFor<AccountForm>("accountForm"); }
    // A failed ASSERT here only leaves this helper; the calling test keeps running.
    void type(AccountForm* form, const char* field, const QString& text) {
        auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setText(text);
    }
    // A scoped form uses the peer's scoped key, which cannot list buckets; otherwise the full key
    // is used. The buckets field is set even when empty, clearing what an earlier attempt typed.
    void fill(AccountForm* form, bool scoped, const QString& buckets = {}) {
        type(form, "nameField", scoped ? "Scoped" : "Peer");
        type(form, "accountIDField", "testacct");
        type(form, "accessKeyIDField",
             QString::fromStdString(scoped ? peer().scopedKeyID : peer().keyID));
        type(form, "secretField",
             QString::fromStdString(scoped ? peer().scopedSecret : peer().secret));
        type(form, "bucketsField", buckets);
    }
    void confirm(AccountForm* form) { form->findChild<QAbstractButton*>("confirmButton")->click(); }
    // The object name of the detail pane's current page.
    QString page() const { return content().detail()->currentWidget()->objectName(); }
};

TEST_F(AccountFormWindowTest, FirstLaunchAddsAnAccountAndShowsItsBuckets) {
    open();
    // With no accounts the detail pane shows the connect page.
    EXPECT_EQ(page(), "connectState");
    // The sidebar's button opens the empty form too.
    waitFor<QAbstractButton>("sidebarAddAccountButton")->click();
    ASSERT_NE(form(), nullptr);
    EXPECT_TRUE(form()->isNew());
    // Rejecting the form closes it without adding anything.
    form()->reject();
    ASSERT_TRUE(waitUntil([&] { return content().accountForm() == nullptr; }));

    waitFor<QAbstractButton>("connectStateButton")->click();
    AccountForm* added = form();
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isNew());
    fill(added, false);
    confirm(added);
    ASSERT_TRUE(waitUntil([&] { return store().accounts().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return content().accountForm() == nullptr; }));
    const QUuid id = store().accounts().first().id;
    waitLoaded();
    // A stored account lists its buckets with no error status, and the pane asks for a bucket.
    EXPECT_FALSE(sidebarBuckets(id).isEmpty());
    EXPECT_TRUE(sidebarStatus(id).isEmpty());
    EXPECT_EQ(page(), "chooseBucketState");
}

TEST_F(AccountFormWindowTest, AccessDeniedTokenNeedsItsBucketNames) {
    open();
    content().openAccountForm();
    AccountForm* adding = form();
    ASSERT_NE(adding, nullptr);
    fill(adding, true);
    confirm(adding);
    // A scoped key fails the bucket listing, and the form explains what to enter instead.
    ASSERT_TRUE(
        waitUntil([&] { return adding->status().kind == AccountFormStatus::Kind::failed; }));
    EXPECT_EQ(adding->status().text,
              "This token can't list buckets. Enter the buckets it can access.");
    EXPECT_TRUE(store().accounts().isEmpty());

    // With bucket names given, the same key is accepted and those names are pinned.
    type(adding, "bucketsField", "team-alpha");
    confirm(adding);
    ASSERT_TRUE(waitUntil([&] { return store().accounts().size() == 1; }));
    const Account stored = store().accounts().first();
    EXPECT_EQ(stored.pinnedBuckets, QStringList{"team-alpha"});
    waitLoaded();
    EXPECT_EQ(sidebarBuckets(stored.id), QStringList{"team-alpha"});
    EXPECT_TRUE(sidebarStatus(stored.id).isEmpty());
}

TEST_F(AccountFormWindowTest, EditingWithTheSecretLeftEmptyKeepsTheStoredSecret) {
    const Account account = storeAccount("Before");
    open();
    sidebar().accountMenu(account.id)->findChild<QAction*>("editAccountAction")->trigger();
    AccountForm* editing = form();
    ASSERT_NE(editing, nullptr);
    EXPECT_FALSE(editing->isNew());
    // The form never shows a stored secret.
    EXPECT_TRUE(editing->findChild<QLineEdit*>("secretField")->text().isEmpty());
    type(editing, "nameField", "After");
    confirm(editing);
    ASSERT_TRUE(waitUntil([&] { return store().account(account.id)->name == "After"; }));
    // Clearing the cache makes the next read come from the stored keychain, not memory.
    Keychain::resetCache();
    EXPECT_EQ(Keychain::secret(account.id), QString::fromStdString(peer().secret));
    EXPECT_EQ(store().accounts().size(), 1);
}

TEST_F(AccountFormWindowTest, CancelWhileConnectingStoresNothing) {
    open();
    content().openAccountForm();
    AccountForm* adding = form();
    ASSERT_NE(adding, nullptr);
    fill(adding, false);
    // The listing never answers while the form waits for it.
    peerControl("POST", "/faults", R"({"method":"GET","path":"/","action":"stall","count":1})");
    confirm(adding);
    ASSERT_TRUE(
        waitUntil([&] { return adding->status().kind == AccountFormStatus::Kind::testing; }));
    adding->findChild<QAbstractButton*>("cancelButton")->click();
    ASSERT_TRUE(waitUntil([&] { return content().accountForm() == nullptr; }));
    // Gives the cancelled connection time to end, so a late answer cannot store the account.
    QTest::qWait(500);
    peerControl("DELETE", "/faults");
    EXPECT_TRUE(store().accounts().isEmpty());
    Keychain::resetCache();
    // Nothing was written to the keychain either.
    EXPECT_TRUE(Keychain::loaded().isEmpty());
}

}  // namespace
}  // namespace vandrel::testing

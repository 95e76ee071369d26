// The window's selection: restored from lastBucket, remembered, and the detail that follows
// it, the store and the connection preferences.
#include <QStackedWidget>
#include <QTreeView>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/sidebar.hpp"
#include "shell/sidebar_model.hpp"
#include "shell/vandrel_app.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

using SelectionTest = WindowFixture;

QString currentPage(const ContentView& content) {
    // The detail's current page is identified by its objectName.
    return content.detail()->currentWidget()->objectName();
}

TEST_F(SelectionTest, RestoresOnlyARememberedBucketOfAnExistingAccount) {
    const Account account = storeAccount("Work");
    // restoredSelection is given a fresh AccountStore, which reads the account just stored.
    AccountStore store;
    const QString id = account.idText();
    const struct {
        QVariant stored;
        std::optional<BucketRef> expected;
    } cases[] = {
        {id + "/photos", BucketRef{account.id, "photos"}},
        // Everything after the first "/" is the bucket's name.
        {id + "/photos/2024", BucketRef{account.id, "photos/2024"}},
        {id.toLower() + "/photos", BucketRef{account.id, "photos"}},
        {id, std::nullopt},
        {"photos", std::nullopt},
        {"not-a-uuid/photos", std::nullopt},
        {Account::idText(QUuid::createUuid()) + "/photos", std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        // An invalid QVariant stands for the key being absent, so it is removed rather than set.
        if (c.stored.isValid()) {
            Preferences::setValue(PreferenceKey::lastBucket, c.stored);
        } else {
            Preferences::remove(PreferenceKey::lastBucket);
        }
        EXPECT_EQ(restoredSelection(store), c.expected) << c.stored.toString().toStdString();
    }
    // text() builds the same "account/bucket" form that restoring reads.
    EXPECT_EQ((BucketRef{account.id, "photos/2024"}).text(), id + "/photos/2024");
}

TEST_F(SelectionTest, WindowRestoresAndRemembersItsSelection) {
    // The bucket is only pinned, not created on the peer; the checks below need only the
    // selection.
    const Account account = storeAccount("Work", false, {"pinned-one"});
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/pinned-one");
    open();
    const BucketRef restored{account.id, "pinned-one"};
    // The restored bucket becomes the content's selection, the sidebar's current row and the
    // browser page.
    EXPECT_EQ(content().selection(), restored);
    EXPECT_EQ(SidebarModel::bucket(sidebar().tree()->currentIndex()), restored);
    EXPECT_EQ(currentPage(content()), "browserView");

    // A user's choice is remembered at once; no selection removes the key.
    content().setSelection(BucketRef{account.id, "other"});
    EXPECT_EQ(Preferences::stringValue(PreferenceKey::lastBucket), account.idText() + "/other");
    content().setSelection(std::nullopt);
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::lastBucket));
    EXPECT_EQ(currentPage(content()), "chooseBucketState");
}

TEST_F(SelectionTest, EmptyStatesSayWhatIsMissing) {
    // With no account stored at all the detail shows the connect page.
    open();
    EXPECT_EQ(currentPage(content()), "connectState");
    // The app is destroyed so the next open() starts again with the account stored below.
    app.reset();

    // The account is stored without its secret, and its bucket is remembered in lastBucket.
    const Account account = storeAccount("No secret", false, {"kept"}, false);
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/kept");
    open();
    // The secret is missing: say so, and offer to edit the account.
    EXPECT_EQ(currentPage(content()), "missingSecretState");
    auto* edit = waitFor<QAbstractButton>("missingSecretStateButton");
    ASSERT_NE(edit, nullptr);
    // The page's button opens the account form.
    edit->click();
    EXPECT_NE(content().accountForm(), nullptr);
}

TEST_F(SelectionTest, BrowserIsRebuiltWhenItsConnectionChanges) {
    const Account account = storeAccount("Work", false, {"pinned-one"});
    open();
    content().setSelection(BucketRef{account.id, "pinned-one"});
    auto* first = qobject_cast<BrowserView*>(content().detail()->browser());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->model().bucket(), "pinned-one");
    // The default part size is 8 MiB, 8 × 1 048 576 = 8 388 608 bytes.
    EXPECT_EQ(first->model().client().options.partSize, 8 * 1'048'576);

    // Preferences that do not touch the connection leave it alone.
    Preferences::setValue(PreferenceKey::confirmDelete, false);
    // Changing confirmDelete leaves the same browser in place.
    EXPECT_EQ(content().detail()->browser(), first);

    const QPointer<BrowserView> old(first);
    // A new part size replaces the browser: the old one is deleted and the new client uses 16 MiB.
    Preferences::setValue(PreferenceKey::partSizeMiB, 16);
    auto* second = qobject_cast<BrowserView*>(content().detail()->browser());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(second->model().client().options.partSize, 16 * 1'048'576);
    // The browser's key holds the part size, so a change of it brings a new browser.
    EXPECT_TRUE(content().detail()->browserKey().contains("/16/"));

    const QPointer<BrowserView> older(second);
    // Switching on the system proxy replaces the browser again, and the key then holds "true".
    Preferences::setValue(PreferenceKey::useSystemProxy, true);
    EXPECT_TRUE(older.isNull());
    EXPECT_TRUE(content().detail()->browserKey().contains("/true/"));
}

}  // namespace
}  // namespace vandrel::testing

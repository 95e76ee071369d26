// The main window from the keyboard and the mouse: a bucket picked in the sidebar hands the
// keys to its folder, the browser's shortcuts work from the sidebar too, a right-click only
// opens a bucket's menu, removing the selected bucket from the sidebar clears the selection,
// the toolbar's labels, and the window's size and splitters kept across starts.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>
#include <QUuid>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_view.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/main_window.hpp"
#include "shell/sidebar.hpp"
#include "shell/sidebar_model.hpp"
#include "shell/vandrel_app.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

using FocusTest = WindowFixture;

// A bucket of this test's own on the peer, holding "docs/readme.txt" and "top.txt".
QString makeBucket(const char* stem) {
    // A UUID's first eight hex digits give each run its own name, such as "focus-3f9a0c12", so
    // buckets left on the peer by earlier runs do not clash.
    const std::string name =
        std::string(stem) + "-" + QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString();
    const kestovar::R2Client client = peerClient();
    client.createBucket(name);
    // The two objects give the root listing a folder "docs/" and the file "top.txt", and "docs/" a
    // listing of its own.
    client.putObject(name, "docs/readme.txt", "readme", std::nullopt);
    client.putObject(name, "top.txt", "top", std::nullopt);
    return QString::fromStdString(name);
}

BrowserView* browserOf(const ContentView& content) {
    // The cast yields null whenever the detail's browser is not a BrowserView.
    return qobject_cast<BrowserView*>(content.detail()->browser());
}

bool listed(BrowserView* view, const QString& prefix) {
    // A listing counts only when visible, at the given prefix, done loading and not empty, so a
    // prefix changed before its entries arrive does not end a wait.
    return view && view->isVisible() && view->model().prefix() == prefix &&
           !view->model().isLoading() && !view->model().entries().isEmpty();
}

TEST_F(FocusTest, APickedBucketTakesTheKeysAndItsShortcutsWorkFromTheSidebar) {
    const QString name = makeBucket("focus");
    const Account account = storeAccount("Work");
    open();
    waitLoaded();
    // QApplication::focusWidget reports only widgets of the active window, so the focus checks
    // below need the window activated first.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTreeView* tree = sidebar().tree();
    const QModelIndex row = sidebar().model()->indexOf(BucketRef{account.id, name});
    ASSERT_TRUE(row.isValid());
    tree->setFocus();
    // The click goes to the tree's viewport at the middle of the bucket's row, in viewport
    // coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    ASSERT_TRUE(waitUntil([&] { return listed(browserOf(content()), ""); }));
    BrowserView* view = browserOf(content());
    // Picking the bucket moves the keyboard focus from the sidebar to the folder's table.
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(view->table()));

    // With the sidebar focused, Alt+Up and Backspace act on the folder, not on the sidebar.
    view->model().open("docs/");
    ASSERT_TRUE(waitUntil([&] { return listed(view, "docs/"); }));
    tree->setFocus();
    // The key goes to the focused tree, yet the browser goes up from "docs/" to the root.
    QTest::keyClick(tree, Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return listed(view, ""); }));
    // The sidebar's selection is untouched by the key that acted on the folder.
    EXPECT_EQ(content().selection(), (BucketRef{account.id, name}));
    // Backspace takes the browser back to "docs/", the folder left by Alt+Up.
    QTest::keyClick(tree, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return listed(view, "docs/"); }));
    // Ctrl+F from the sidebar focuses the filter, Esc hands the keys back to the table.
    QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(view->filterField()));
    QTest::keyClick(view->filterField(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(view->table()));
    EXPECT_EQ(content().selection(), (BucketRef{account.id, name}));
}

TEST_F(FocusTest, ARightClickOpensTheMenuOnlyAndRemovingTheSelectedBucketClearsIt) {
    // "gone-pinned" is pinned but never created on the peer; lastBucket makes it the restored
    // selection.
    const Account account = storeAccount("Work", false, {"gone-pinned"});
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/gone-pinned");
    open();
    waitLoaded();
    const BucketRef pinned{account.id, "gone-pinned"};
    ASSERT_EQ(content().selection(), pinned);
    const QString listedName = makeBucket("other");
    // The bucket was made after the first load, so the account's buckets are loaded again before
    // its row can be found.
    store().loadBuckets(account.id);
    waitLoaded();
    const QModelIndex other = sidebar().model()->indexOf(BucketRef{account.id, listedName});
    ASSERT_TRUE(other.isValid());

    // A right-click on another bucket: its menu, the selection stays.
    QTreeView* tree = sidebar().tree();
    const QPoint at = tree->visualRect(other).center();
    // The right press and release on their own must not move the selection to the clicked row.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    // The menu event that follows a right press on the desktop.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &request);
    QMenu* menu = waitFor<QMenu>("bucketMenu");
    ASSERT_NE(menu, nullptr);
    // The menu is closed before the selection is checked.
    menu->close();
    EXPECT_EQ(content().selection(), pinned);
    // The tree's current row also stays on the pinned bucket, not on the clicked one.
    EXPECT_EQ(SidebarModel::bucket(tree->currentIndex()), pinned);

    // Removing the selected bucket from the sidebar empties the selection and lastBucket.
    QAction* unpin = sidebar().bucketMenu(pinned)->findChild<QAction*>("unpinBucketAction");
    ASSERT_NE(unpin, nullptr);
    unpin->trigger();
    EXPECT_EQ(content().selection(), std::nullopt);
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::lastBucket));
    // With no selection the detail falls back to its choose-a-bucket page.
    EXPECT_EQ(content().detail()->currentWidget()->objectName(), "chooseBucketState");
}

TEST_F(FocusTest, ReloadingBucketsKeepsTheRowsWithASpinnerBesideTheAccount) {
    const QString name = makeBucket("reload");
    const Account account = storeAccount("Work");
    open();
    waitLoaded();
    const QStringList before = sidebarBuckets(account.id);
    ASSERT_TRUE(before.contains(name));
    // The selection is set explicitly so the reload can be checked not to drop it.
    content().setSelection(BucketRef{account.id, name});

    // The peer delays the service-level GET "/", the S3 bucket listing, by 1500 ms, so the reload
    // is seen while still pending.
    peerControl("POST", "/faults", R"({"method":"GET","path":"/","action":"delay","ms":1500})");
    QAction* reload = sidebar().accountMenu(account.id)->findChild<QAction*>("reloadBucketsAction");
    ASSERT_NE(reload, nullptr);
    reload->trigger();
    // The header's spinner has to appear within 2000 ms, while the delayed listing is still
    // outstanding.
    EXPECT_NE(waitFor<QWidget>("accountHeaderSpinner", 2000), nullptr);
    // During the reload the old rows stay as they were, with no separate loading row in their
    // place.
    EXPECT_EQ(sidebarBuckets(account.id), before);
    EXPECT_EQ(findVisible<QWidget>("bucketsLoadingRow"), nullptr);
    // The current row survives the reload.
    EXPECT_EQ(SidebarModel::bucket(sidebar().tree()->currentIndex()),
              (BucketRef{account.id, name}));
    // The spinner goes away once the delayed listing answers.
    ASSERT_TRUE(waitUntil([&] { return findVisible<QWidget>("accountHeaderSpinner") == nullptr; }));
    EXPECT_EQ(sidebarBuckets(account.id), before);
    EXPECT_EQ(content().selection(), (BucketRef{account.id, name}));
}

TEST_F(FocusTest, ToolbarLabelsFollowTheViewOptionAndTheWidth) {
    const QString name = makeBucket("labels");
    const Account account = storeAccount("Work");
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + name);
    open();
    // At the minimum content size the toolbar shows icons only.
    window->resize(MainWindow::minimumContentSize);
    ASSERT_TRUE(waitUntil([&] { return listed(browserOf(content()), ""); }));
    QToolBar* bar = browserOf(content())->toolBar();
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly) << "narrow";

    QAction* labels = window->findChild<QAction*>("showToolbarLabelsAction");
    ASSERT_NE(labels, nullptr);
    // Turning the option on stores the preference and shows labels even in the narrow window; the
    // second trigger turns it off and restores icons only.
    labels->trigger();
    EXPECT_TRUE(Preferences::boolValue(PreferenceKey::showToolbarLabels));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    labels->trigger();
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // Width alone brings the labels back with the option off; the wait allows for the resize being
    // handled later through events.
    window->resize(2400, 900);
    EXPECT_TRUE(
        waitUntil([&] { return bar->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }, 5000))
        << "wide enough";
    // Every button of the toolbar is named for screen readers and says what it does.
    for (QAction* action : bar->actions()) {
        QWidget* button = bar->widgetForAction(action);
        // Actions without a button, separators and actions without text are not checked.
        if (!button || action->isSeparator() || action->text().isEmpty()) continue;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << action->objectName().toStdString();
        EXPECT_FALSE(action->toolTip().isEmpty()) << action->objectName().toStdString();
    }
}

TEST_F(FocusTest, TheWindowsSizeAndSplittersAreKeptAcrossStarts) {
    storeAccount("Work");
    open();
    window->resize(1000, 640);
    auto* splitter = window->findChild<QSplitter*>("mainSplitter");
    ASSERT_NE(splitter, nullptr);
    // The sizes are read back after setSizes, since the splitter may adjust the requested 310 and
    // 690 to its real width.
    splitter->setSizes({310, 690});
    const QList<int> sizes = splitter->sizes();
    // setSizes does not emit splitterMoved, so it is emitted by hand as if the user had dragged
    // the handle, which leads the window to store the sizes.
    emit splitter->splitterMoved(310, 1);
    ASSERT_TRUE(waitUntil(
        [&] { return Preferences::store()->contains(PreferenceKey::sidebarSplitter); }, 5000));
    // Closing the window stores its geometry.
    window->close();
    ASSERT_TRUE(Preferences::store()->contains(PreferenceKey::windowGeometry));
    app.reset();
    // window is reset before open() builds a fresh app and window that read the stored
    // preferences.
    window = nullptr;

    open();
    // The new window comes back at 1000 by 640 with the same splitter sizes as before.
    EXPECT_EQ(window->size(), QSize(1000, 640));
    EXPECT_EQ(window->findChild<QSplitter*>("mainSplitter")->sizes(), sizes);
}

}  // namespace
}  // namespace vandrel::testing

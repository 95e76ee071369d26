// The main window's icon-only buttons as a user and a screen reader meet them: each shows a
// tooltip on hover and carries an accessible name; a disabled one is clearly dimmer than an
// enabled one, in light and dark alike.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUuid>
#include <cstdlib>

#include "browser/browser_actions.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/application_look.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/main_window.hpp"
#include "shell/vandrel_app.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

using ControlsTest = WindowFixture;

// A bucket of this test's own holding "docs/readme.txt", picked as the last one shown.
QString openedBucket(const Account& account) {
    const std::string name =
        "controls-" + QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString();
    const kestovar::R2Client client = peerClient();
    client.createBucket(name);
    client.putObject(name, "docs/readme.txt", "readme", std::nullopt);
    const QString bucket = QString::fromStdString(name);
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + bucket);
    return bucket;
}

BrowserView* browserOf(const ContentView& content) {
    return qobject_cast<BrowserView*>(content.detail()->browser());
}

bool listed(BrowserView* view, const QString& prefix) {
    return view && view->isVisible() && view->model().prefix() == prefix &&
           !view->model().isLoading() && !view->model().entries().isEmpty();
}

// The tooltip a hover over `widget` shows.
QString hoverTip(QWidget* widget) {
    QToolTip::hideText();
    const QPoint at = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// How far an image's pixels stand out from its background, taken per line at its left edge
// (a toolbar's background may be a vertical gradient).
double contrast(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const int background = qGray(pixels.pixel(0, y));
        for (int x = 0; x < pixels.width(); ++x)
            sum += std::abs(qGray(pixels.pixel(x, y)) - background);
    }
    return sum;
}

TEST_F(ControlsTest, IconOnlyButtonsShowATooltipAndCarryAnAccessibleName) {
    const Account account = storeAccount("Work");
    openedBucket(account);
    open();
    window->resize(MainWindow::minimumContentSize);
    ASSERT_TRUE(waitUntil([&] { return listed(browserOf(content()), ""); }));
    ASSERT_EQ(browserOf(content())->toolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    const struct {
        const char* button;
        const char* toolTip;
        const char* name;
    } cases[] = {
        {"backActionButton", "Back (Alt+Left)", "Back"},
        {"enclosingFolderActionButton", "Enclosing Folder (Alt+Up)", "Enclosing Folder"},
        {"uploadButton", "Upload files or folders", "Upload"},
        {"newFolderActionButton", "New Folder (Ctrl+Shift+N)", "New Folder"},
        {"downloadActionButton", "Download", "Download"},
        {"deleteActionButton", "Delete (Del)", "Delete"},
        {"reloadActionButton", "Reload (F5)", "Reload"},
        {"togglePreviewActionButton", "Hide Preview (Ctrl+B)", "Preview"},
        {"accountMenuButton", "Account Actions", "Account Actions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = findVisible<QToolButton>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(button->icon().isNull());
        // Disabled buttons show their tooltips too.
        EXPECT_EQ(hoverTip(button), QString::fromUtf8(c.toolTip));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
    }
    QToolTip::hideText();
}

TEST_F(ControlsTest, DisabledToolbarIconsAreClearlyDimmerInLightAndDark) {
    const Account account = storeAccount("Work");
    const QString bucket = openedBucket(account);
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Preferences::setValue(PreferenceKey::appearance, QString::fromLatin1(appearance));
        open();
        window->resize(MainWindow::minimumContentSize);
        BrowserView* view = browserOf(content());
        ASSERT_NE(view, nullptr);
        // The bucket reopens in the folder shown last: back to its root.
        ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading(); }));
        view->model().open("");
        ASSERT_TRUE(waitUntil([&] { return listed(view, ""); }));
        QToolBar* bar = view->toolBar();
        QWidget* up = bar->widgetForAction(view->actions().enclosingFolder);
        ASSERT_NE(up, nullptr);
        // At the bucket's root Enclosing Folder is disabled; one level down, enabled.
        ASSERT_FALSE(up->isEnabled());
        const double disabled = contrast(bar->grab(up->geometry()).toImage());
        view->model().open("docs/");
        ASSERT_TRUE(waitUntil([&] { return listed(view, "docs/"); }));
        ASSERT_TRUE(up->isEnabled());
        const double enabled = contrast(bar->grab(up->geometry()).toImage());
        EXPECT_GT(disabled, 0) << "the disabled icon still shows";
        EXPECT_LT(disabled, enabled * 0.55) << disabled << " against " << enabled;
        app.reset();
        window = nullptr;
    }
    applyAppearance(AppAppearance::system);
}

}  // namespace
}  // namespace vandrel::testing

/*
 * Hosts the General, Transfers, Accounts and About panes as tabs. A tab's index equals int(Pane)
 * and its position in allPanes. The current tab is saved under the settingsPane key and restored
 * when a window is built. The window is sized once to the largest tab and can be centred over the
 * window that opened it. opener() returns a function that shares one holder: it creates the window
 * on first use, and it builds a new one after a close has deleted the old.
 */
#include "settings_window/settings_window.hpp"

#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/about_pane.hpp"
#include "settings_window/accounts_pane.hpp"
#include "settings_window/general_pane.hpp"
#include "settings_window/transfers_pane.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// The size the window opens at, unless a tab needs more.
constexpr int kWidth = 560;
constexpr int kHeight = 500;

}  // namespace

// These strings are what the settingsPane key stores; an unknown value yields empty text.
QString SettingsWindow::rawValue(Pane pane) {
    switch (pane) {
        case Pane::general:
            return QStringLiteral("general");
        case Pane::transfers:
            return QStringLiteral("transfers");
        case Pane::accounts:
            return QStringLiteral("accounts");
        case Pane::about:
            return QStringLiteral("about");
    }
    return {};
}

std::optional<SettingsWindow::Pane> SettingsWindow::paneFromRawValue(const QString& raw) {
    for (Pane pane : allPanes) {
        if (rawValue(pane) == raw) return pane;
    }
    return std::nullopt;
}

SettingsWindow::Pane SettingsWindow::storedPane() {
    const QString raw = Preferences::stringValue(
        PreferenceKey::settingsPane, QString::fromLatin1(Preferences::defaultSettingsPane));
    // A stored value naming no pane, such as "sync", opens General.
    return paneFromRawValue(raw).value_or(Pane::general);
}

SettingsWindow::SettingsWindow(AccountStore& store, Updater& updater, AppLanguage startedWith,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    // An open settings window does not keep the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    // Tabs are added in Pane order, because setPane and storedPane use int(pane) as the tab index.
    tabs_->addTab(new GeneralPane(startedWith), themedIcon(QStringLiteral("preferences-system")),
                  tr("General"));
    tabs_->addTab(new TransfersPane, themedIcon(QStringLiteral("network-transmit-receive")),
                  tr("Transfers"));
    tabs_->addTab(new AccountsPane(store), themedIcon(QStringLiteral("user-identity")),
                  tr("Accounts"));
    tabs_->addTab(new AboutPane(updater), themedIcon(QStringLiteral("help-about")), tr("About"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    // Restored before the signal below is connected, so opening the window does not write the key.
    tabs_->setCurrentIndex(int(storedPane()));
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this] { Preferences::setValue(PreferenceKey::settingsPane, rawValue(pane())); });
    // Done after every tab exists, because it measures each one.
    fitPanes();

    // Esc and Ctrl+W (the desktop's Close) close the window, as in other settings windows.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

SettingsWindow::Pane SettingsWindow::pane() const {
    const int index = tabs_->currentIndex();
    // With no tabs the index is -1, which maps to General.
    return index >= 0 && index < int(allPanes.size()) ? allPanes[size_t(index)] : Pane::general;
}

void SettingsWindow::setPane(Pane pane) {
    tabs_->setCurrentIndex(int(pane));
}

void SettingsWindow::fitPanes() {
    // One size for every tab, the largest any of them needs: switching tabs never moves the
    // window's edges.
    const int tabBar = tabs_->tabBar()->sizeHint().height();
    // Example: with a 30-pixel tab bar, a page hinting 600×480 makes the size 600×510; pages
    // hinting less than 560×470 leave it at 560×500.
    QSize size(kWidth, kHeight);
    QSize least(0, 0);
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* page = tabs_->widget(i);
        size = size.expandedTo(page->sizeHint() + QSize(0, tabBar));
        least = least.expandedTo(page->minimumSizeHint() + QSize(0, tabBar));
    }
    setMinimumSize(least);
    resize(size);
}

void SettingsWindow::centreOver(QWidget* opener) {
    QWidget* over = opener ? opener->window() : nullptr;
    // With no visible opener, the window system places the window.
    if (!over || !over->isVisible()) return;
    // Before the first show the frame may not include decorations yet, so it is at least the
    // client size.
    QRect frame(QPoint(0, 0), frameGeometry().size().expandedTo(size()));
    frame.moveCenter(over->frameGeometry().center());
    // Kept on the opener's screen.
    if (QScreen* screen = over->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height())));
    }
    move(frame.topLeft());
}

std::function<void(QWidget*)> SettingsWindow::opener(AccountStore& store, Updater& updater,
                                                     AppLanguage startedWith) {
    // Owns the window while it is open; deletes it with the last copy of the opener.
    struct Holder {
        QPointer<SettingsWindow> window;
        // The QPointer is null once the window has been deleted on close, and deleting null does
        // nothing.
        ~Holder() { delete window.data(); }
    };
    auto holder = std::make_shared<Holder>();
    // store and updater are captured by reference, so both must outlive every copy of this
    // function.
    return [holder, &store, &updater, startedWith](QWidget* from) {
        // WA_DeleteOnClose deletes the window on close and clears the QPointer, so the next call
        // builds a new window with the stored tab.
        if (!holder->window) {
            holder->window = new SettingsWindow(store, updater, startedWith);
            holder->window->setAttribute(Qt::WA_DeleteOnClose);
            // A new window opens over the one it was asked from; an open one stays put.
            holder->window->centreOver(from);
        }
        SettingsWindow* window = holder->window;
        // A window that is already open is brought to the front and focused, not rebuilt.
        window->show();
        window->raise();
        window->activateWindow();
    };
}

}  // namespace vandrel

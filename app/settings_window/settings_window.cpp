#include "settings_window/settings_window.hpp"

#include <QPointer>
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

constexpr int kWidth = 560;

// The height each tab asks for; a tab whose content needs more gets more.
int paneHeight(SettingsWindow::Pane pane) {
    switch (pane) {
        case SettingsWindow::Pane::general:
            return 480;
        case SettingsWindow::Pane::transfers:
            return 560;
        case SettingsWindow::Pane::accounts:
            return 300;
        case SettingsWindow::Pane::about:
            return 430;
    }
    return 480;
}

}  // namespace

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

    tabs_->setCurrentIndex(int(storedPane()));
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        Preferences::setValue(PreferenceKey::settingsPane, rawValue(pane()));
        fitPane();
    });
    fitPane();
}

SettingsWindow::Pane SettingsWindow::pane() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < int(allPanes.size()) ? allPanes[size_t(index)] : Pane::general;
}

void SettingsWindow::setPane(Pane pane) {
    tabs_->setCurrentIndex(int(pane));
}

void SettingsWindow::fitPane() {
    QWidget* page = tabs_->currentWidget();
    // Only the tab shown decides the window's size; the others may be larger.
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* other = tabs_->widget(i);
        other->setSizePolicy(other == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                             other == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    const int tabBar = tabs_->tabBar()->sizeHint().height();
    const int needed = page ? page->sizeHint().height() + tabBar : 0;
    const int width = std::max(kWidth, page ? page->minimumSizeHint().width() : 0);
    const int height = std::max(paneHeight(pane()), needed);
    setFixedWidth(width);
    setMinimumHeight(0);
    resize(width, height);
}

std::function<void(QWidget*)> SettingsWindow::opener(AccountStore& store, Updater& updater,
                                                     AppLanguage startedWith) {
    // Owns the window while it is open; deletes it with the last copy of the opener.
    struct Holder {
        QPointer<SettingsWindow> window;
        ~Holder() { delete window.data(); }
    };
    auto holder = std::make_shared<Holder>();
    return [holder, &store, &updater, startedWith](QWidget*) {
        if (!holder->window) {
            holder->window = new SettingsWindow(store, updater, startedWith);
            holder->window->setAttribute(Qt::WA_DeleteOnClose);
        }
        SettingsWindow* window = holder->window;
        window->show();
        window->raise();
        window->activateWindow();
    };
}

}  // namespace vandrel

// The settings window: one window for the whole application with four tabs — General,
// Transfers, Accounts, About — that reopens on the tab used last (the preference
// settingsPane). Every control writes its preference at once; there is no Apply button.
// It keeps one size whichever tab shows, opens centred over the window it was opened from,
// and closes with Esc or Ctrl+W.
//
// GUI thread only. The store and the updater must outlive the window. SettingsWindow::opener()
// gives the shell's "Settings…" action a function that shows the one window, creating it when
// none is open; the window is deleted when it closes, and by the opener's owner at the latest.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "settings/app_language.hpp"

class QTabWidget;

namespace vandrel {

class AccountStore;
class Updater;

class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    // The tabs, in order; stored under settingsPane by their raw values.
    enum class Pane { general, transfers, accounts, about };
    static constexpr std::array<Pane, 4> allPanes = {Pane::general, Pane::transfers, Pane::accounts,
                                                     Pane::about};
    // "general", "transfers", "accounts", "about".
    static QString rawValue(Pane pane);
    static std::optional<Pane> paneFromRawValue(const QString& raw);
    // The stored tab; anything that is not a raw value reads as general.
    static Pane storedPane();

    // `startedWith` is the language whose translation the running application loaded.
    SettingsWindow(AccountStore& store, Updater& updater, AppLanguage startedWith,
                   QWidget* parent = nullptr);

    Pane pane() const;
    // Shows `pane`'s tab (and so stores it).
    void setPane(Pane pane);
    QTabWidget* tabs() const { return tabs_; }

    // Shows the one settings window, raised and active, creating it when none is open. The
    // window is deleted with the returned function at the latest.
    static std::function<void(QWidget*)> opener(AccountStore& store, Updater& updater,
                                                AppLanguage startedWith);

    // Moves the window so that it is centred over `opener`'s window, on its screen.
    void centreOver(QWidget* opener);

private:
    void fitPanes();

    QTabWidget* tabs_;
};

}  // namespace vandrel

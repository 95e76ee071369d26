// One main window: menus, the toolbar with the Transfers button and its popover, and the
// ContentView. Several may be open; all share the store, the transfer center and the updater
// held by VandrelApp. Deleted when closed. GUI thread only.
#pragma once

#include <QMainWindow>

#include "shell/main_window_actions.hpp"

namespace vandrel {

class AccountStore;
class ContentView;
class TransferCenter;
class TransfersButton;
class TransfersPopover;
class Updater;
class VandrelApp;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1080, 680};
    static constexpr QSize minimumContentSize{760, 440};

    explicit MainWindow(VandrelApp& app);

    ContentView* content() const { return content_; }
    TransfersButton* transfersButton() const { return transfersButton_; }
    TransfersPopover* transfersPopover() const { return popover_; }
    const MainWindowActions& actions() const { return actions_; }

    // Lets the window close without asking about running transfers (the user confirmed
    // quitting already).
    void setClosingConfirmed(bool confirmed) { closingConfirmed_ = confirmed; }

signals:
    // The window was shown for the first time.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectActions();
    void noteActiveCount(int count);
    // Opens the transfers popover without taking input, unless the user is busy elsewhere.
    void openTransfersByItself();
    void scheduleStart();
    void showAbout();
    // Runs `slot` on the focused text field, when it has one.
    void forwardToFocus(const char* slot);

    VandrelApp& app_;
    AccountStore& store_;
    TransferCenter& transfers_;
    Updater& updater_;
    MainWindowActions actions_;
    ContentView* content_;
    TransfersButton* transfersButton_;
    TransfersPopover* popover_;
    int lastActiveCount_ = 0;
    int lastInterruptedCount_ = 0;
    bool appeared_ = false;
    bool startScheduled_ = false;
    bool closingConfirmed_ = false;
};

}  // namespace vandrel

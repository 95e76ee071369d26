// Every action of a main window, created in one place with its objectName, text, shortcut
// and icon, and the menu bar built from them. The window connects them.
#pragma once

class QAction;
class QMainWindow;
class QMenuBar;

namespace vandrel {

struct MainWindowActions {
    // File
    QAction* newWindow;
    QAction* addAccount;
    QAction* settings;
    QAction* closeWindow;
    QAction* quit;
    // Edit: act on the focused text field
    QAction* cut;
    QAction* copy;
    QAction* paste;
    QAction* selectAll;
    // View
    QAction* showSidebar;
    QAction* showTransfers;
    QAction* showToolbarLabels;  // checkable, the preference showToolbarLabels
    QAction* reloadBuckets;
    // Help
    QAction* checkForUpdates;
    QAction* about;

    // Creates the actions as children of `window` and fills its menu bar.
    static MainWindowActions create(QMainWindow* window);
};

}  // namespace vandrel

/*
 * Creates each menu action as a child of the window and registers it with the window, so its
 * shortcut belongs to the window. It then builds the File, Edit, View and Help menus from those
 * same actions. The struct returned holds plain pointers, which the window owns through
 * parenthood; the window connects their signals itself.
 */
#include "shell/main_window_actions.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// Each action gets an objectName for lookup. A shortcut is set only when one is given and an icon
// only when a theme icon name is passed. Adding the action to the window makes its shortcut work
// without opening a menu.
QAction* make(QMainWindow* window, const char* name, const QString& text,
              const QKeySequence& shortcut = {}, const char* icon = nullptr) {
    auto* action = new QAction(text, window);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    if (icon) action->setIcon(themedIcon(QString::fromLatin1(icon)));
    window->addAction(action);
    return action;
}

}  // namespace

MainWindowActions MainWindowActions::create(QMainWindow* window) {
    // Value-initialising sets every pointer to null before the fields are filled one by one.
    MainWindowActions a{};
    a.newWindow = make(window, "newWindowAction", QMainWindow::tr("New Window"), QKeySequence::New,
                       "window-new");
    a.addAccount =
        make(window, "addAccountAction", QMainWindow::tr("Add Account…"), {}, "list-add");
    a.settings = make(window, "settingsAction", QMainWindow::tr("Settings…"),
                      QKeySequence(Qt::CTRL | Qt::Key_Comma), "preferences-system");
    // With PreferencesRole, and QuitRole and AboutRole below, Qt may move these entries into the
    // platform's application menu where it has one, instead of the File or Help menu.
    a.settings->setMenuRole(QAction::PreferencesRole);
    a.closeWindow = make(window, "closeWindowAction", QMainWindow::tr("Close Window"),
                         QKeySequence(Qt::CTRL | Qt::Key_W), "window-close");
    a.quit = make(window, "quitAction", QMainWindow::tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                  "application-exit");
    a.quit->setMenuRole(QAction::QuitRole);

    a.cut = make(window, "cutAction", QMainWindow::tr("Cut"), QKeySequence::Cut, "edit-cut");
    a.copy = make(window, "copyAction", QMainWindow::tr("Copy"), QKeySequence::Copy, "edit-copy");
    a.paste =
        make(window, "pasteAction", QMainWindow::tr("Paste"), QKeySequence::Paste, "edit-paste");
    a.selectAll = make(window, "selectAllAction", QMainWindow::tr("Select All"),
                       QKeySequence::SelectAll, "edit-select-all");
    // Unlike the other actions, the four edit shortcuts fire only while focus is inside the
    // window's widget tree, the context Qt measures from the action's parent widget, which here is
    // the window.
    for (QAction* edit : {a.cut, a.copy, a.paste, a.selectAll})
        edit->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    a.showSidebar = make(window, "showSidebarAction", QMainWindow::tr("Show Sidebar"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    a.showSidebar->setCheckable(true);
    // The action starts checked to match the sidebar, which is visible when the window opens; its
    // `toggled` signal shows and hides the sidebar.
    a.showSidebar->setChecked(true);
    a.showTransfers =
        make(window, "showTransfersAction", QMainWindow::tr("Show Transfers"),
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), "network-transmit-receive");
    // This action has neither shortcut nor icon; its checked state is set by the window from the
    // preference.
    a.showToolbarLabels =
        make(window, "showToolbarLabelsAction", QMainWindow::tr("Show Toolbar Labels"));
    a.showToolbarLabels->setCheckable(true);
    a.reloadBuckets = make(window, "reloadBucketsAction", QMainWindow::tr("Reload All Buckets"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), "view-refresh");

    a.checkForUpdates =
        make(window, "checkForUpdatesAction", QMainWindow::tr("Check for Updates…"));
    a.about = make(window, "aboutAction", QMainWindow::tr("About Vandrel"), {}, "help-about");
    a.about->setMenuRole(QAction::AboutRole);

    // Each menu gets an objectName, and the order of the addAction calls is the order shown, with
    // separators grouping window, settings and quit entries.
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = bar->addMenu(QMainWindow::tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(a.newWindow);
    file->addAction(a.addAccount);
    file->addSeparator();
    file->addAction(a.settings);
    file->addSeparator();
    file->addAction(a.closeWindow);
    file->addAction(a.quit);
    QMenu* edit = bar->addMenu(QMainWindow::tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    edit->addAction(a.cut);
    edit->addAction(a.copy);
    edit->addAction(a.paste);
    edit->addSeparator();
    edit->addAction(a.selectAll);
    QMenu* view = bar->addMenu(QMainWindow::tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(a.showSidebar);
    view->addAction(a.showTransfers);
    view->addAction(a.showToolbarLabels);
    view->addSeparator();
    view->addAction(a.reloadBuckets);
    QMenu* help = bar->addMenu(QMainWindow::tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(a.checkForUpdates);
    help->addSeparator();
    help->addAction(a.about);
    return a;
}

}  // namespace vandrel

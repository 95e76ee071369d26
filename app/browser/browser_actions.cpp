/*
 * Builds every action of a browser view and hands them back in one BrowserActions struct. A local
 * helper creates each QAction, gives it its objectName, text, shortcuts, shortcut context and an
 * optional themed icon, and adds it to its owner widget. Actions whose keys only make sense on the
 * table are owned by the table and use WidgetShortcut; the rest belong to the view. After
 * creation, some toolbar actions get tooltips that show their first shortcut, and the Upload
 * action carries a menu of its two variants.
 */
#include "browser/browser_actions.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// Parents the action to `owner`, so it is deleted with that widget. With a null `icon` the action
// gets no icon. The objectName makes the action findable with findChild.
QAction* make(QWidget* owner, const char* name, const QString& text,
              const QList<QKeySequence>& shortcuts = {}, const char* icon = nullptr,
              Qt::ShortcutContext context = Qt::WidgetWithChildrenShortcut) {
    auto* action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(shortcuts);
    action->setShortcutContext(context);
    if (icon) action->setIcon(themedIcon(QString::fromLatin1(icon)));
    // Qt only matches a shortcut for an action added to a widget, so without this call the keys
    // would never trigger.
    owner->addAction(action);
    return action;
}

}  // namespace

BrowserActions BrowserActions::create(QWidget* view, QWidget* table) {
    // Value-initialised, so any pointer not set below stays null.
    BrowserActions a{};
    a.back = make(view, "backAction", QCoreApplication::translate("vandrel::BrowserView", "Back"),
                  {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Backspace),
                   QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
                  "go-previous", Qt::WindowShortcut);
    a.enclosingFolder =
        make(view, "enclosingFolderAction",
             QCoreApplication::translate("vandrel::BrowserView", "Enclosing Folder"),
             {QKeySequence(Qt::ALT | Qt::Key_Up)}, "go-up", Qt::WindowShortcut);
    a.reload =
        make(view, "reloadAction", QCoreApplication::translate("vandrel::BrowserView", "Reload"),
             {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, "view-refresh",
             Qt::WindowShortcut);
    // Navigation reads well by its icon alone: with toolbar labels on, the text goes to the
    // actions on the files, as in the desktop's file managers, and the toolbar still fits.
    for (QAction* navigation : {a.back, a.enclosingFolder, a.reload})
        navigation->setPriority(QAction::LowPriority);

    a.upload =
        make(view, "uploadAction", QCoreApplication::translate("vandrel::BrowserView", "Upload"),
             {}, "document-send");
    a.upload->setToolTip(
        QCoreApplication::translate("vandrel::BrowserView", "Upload files or folders"));
    a.uploadFiles = make(view, "uploadFilesAction",
                         QCoreApplication::translate("vandrel::BrowserView", "Upload Files…"));
    a.uploadFolder = make(view, "uploadFolderAction",
                          QCoreApplication::translate("vandrel::BrowserView", "Upload Folder…"));
    // Parented to the view, so the menu lives exactly as long as the actions it lists.
    auto* uploadMenu = new QMenu(view);
    uploadMenu->setObjectName(QStringLiteral("uploadMenu"));
    uploadMenu->addAction(a.uploadFiles);
    uploadMenu->addAction(a.uploadFolder);
    a.upload->setMenu(uploadMenu);
    a.newFolder = make(
        view, "newFolderAction", QCoreApplication::translate("vandrel::BrowserView", "New Folder"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}, "folder-new", Qt::WindowShortcut);
    // With WidgetShortcut, Ctrl+V fires only while the table itself has the focus, so pasting in
    // another field of the window is left alone.
    a.paste =
        make(table, "pasteAction", QCoreApplication::translate("vandrel::BrowserView", "Paste"),
             {QKeySequence::Paste}, "edit-paste", Qt::WidgetShortcut);

    // Return is the main keyboard key and Enter the keypad key; either one opens the row.
    a.open = make(table, "openAction", QCoreApplication::translate("vandrel::BrowserView", "Open"),
                  {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, nullptr,
                  Qt::WidgetShortcut);
    a.preview =
        make(table, "previewAction", QCoreApplication::translate("vandrel::BrowserView", "Preview"),
             {QKeySequence(Qt::Key_Space)}, nullptr, Qt::WidgetShortcut);
    // Has no shortcut, so the tooltip loop below leaves its tooltip unset.
    a.download =
        make(view, "downloadAction",
             QCoreApplication::translate("vandrel::BrowserView", "Download"), {}, "document-save");
    a.deleteSelection =
        make(table, "deleteAction", QCoreApplication::translate("vandrel::BrowserView", "Delete"),
             {QKeySequence(Qt::Key_Delete)}, "edit-delete", Qt::WidgetShortcut);
    a.rename =
        make(table, "renameAction", QCoreApplication::translate("vandrel::BrowserView", "Rename…"),
             {QKeySequence(Qt::Key_F2)}, nullptr, Qt::WidgetShortcut);
    a.copyLink = make(table, "copyLinkAction",
                      QCoreApplication::translate("vandrel::BrowserView", "Copy Link"),
                      {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)}, nullptr, Qt::WidgetShortcut);
    // Has no key, so it is reached only through a menu or a button.
    a.copyKey = make(table, "copyKeyAction",
                     QCoreApplication::translate("vandrel::BrowserView", "Copy Key"));

    a.showInFolder =
        make(view, "showInFolderAction",
             QCoreApplication::translate("vandrel::BrowserView", "Show in Enclosing Folder"));

    // Has the same text as the Space preview, but this one toggles the panel. It is checkable so
    // that its checked state can follow whether the panel is shown.
    a.togglePreview = make(
        view, "togglePreviewAction", QCoreApplication::translate("vandrel::BrowserView", "Preview"),
        {QKeySequence(Qt::CTRL | Qt::Key_B)}, "view-right-new", Qt::WindowShortcut);
    a.togglePreview->setCheckable(true);
    // QKeySequence::Find resolves to the platform's own find key, for example Ctrl+F.
    a.filter =
        make(view, "filterAction", QCoreApplication::translate("vandrel::BrowserView", "Filter"),
             {QKeySequence::Find}, nullptr, Qt::WindowShortcut);
    a.searchBelow =
        make(view, "searchBelowAction",
             QCoreApplication::translate("vandrel::BrowserView", "Search All Folders Below"), {},
             "edit-find");
    a.searchBelow->setToolTip(QCoreApplication::translate(
        "vandrel::BrowserView", "Search all folders below this one for the name (Enter)"));
    a.goToFolder = make(view, "goToFolderAction",
                        QCoreApplication::translate("vandrel::BrowserView", "Go to Folder…"),
                        {QKeySequence(Qt::CTRL | Qt::Key_L)}, nullptr, Qt::WindowShortcut);

    // Toolbar buttons that may show only their icon say what they do in their tooltips.
    for (QAction* action :
         {a.back, a.enclosingFolder, a.reload, a.newFolder, a.download, a.deleteSelection}) {
        // shortcut() gives only the first sequence, so Back shows "Back (Alt+Left)" and never its
        // Backspace or Ctrl+[ keys.
        const QKeySequence key = action->shortcut();
        // Actions without a key keep whatever tooltip they have; Download has none.
        if (!key.isEmpty()) {
            action->setToolTip(QStringLiteral("%1 (%2)").arg(
                action->text(), key.toString(QKeySequence::NativeText)));
        }
    }
    // The struct holds only pointers; the actions and the menu stay owned by the view or the
    // table.
    return a;
}

}  // namespace vandrel

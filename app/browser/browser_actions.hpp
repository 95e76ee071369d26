// Every action of a browser view, created in one place with its objectName, text, icon and
// shortcuts. Keys that only make sense on the table (Space, Return, Delete, F2, Ctrl+Alt+C,
// Ctrl+V) are bound to the table alone; the others work anywhere in the window that shows
// the view (the sidebar or a path crumb may have the focus), while the view is visible. The
// view connects them and recomputes their enabled states in one function.
#pragma once

class QAction;
class QWidget;

namespace vandrel {

struct BrowserActions {
    // Navigation
    QAction* back;             // Alt+Left, Backspace, Ctrl+[
    QAction* enclosingFolder;  // Alt+Up
    QAction* reload;           // F5, Ctrl+R
    // Folder
    QAction* upload;  // carries the menu of the two below
    QAction* uploadFiles;
    QAction* uploadFolder;
    QAction* newFolder;  // Ctrl+Shift+N
    QAction* paste;      // Ctrl+V (on the table)
    // Selection
    QAction* open;             // Return: opens a folder, previews a file
    QAction* preview;          // Space: the preview window for the first selected file
    QAction* download;         //
    QAction* deleteSelection;  // Delete (on the table)
    QAction* rename;           // F2
    QAction* copyLink;         // Ctrl+Alt+C
    QAction* copyKey;
    QAction* showInFolder;  // a search's row: its folder, with the row selected
    // View
    QAction* togglePreview;  // Ctrl+B, checkable
    QAction* filter;         // Ctrl+F
    QAction* searchBelow;    // Return in the filter field: every folder below, by name
    QAction* goToFolder;     // Ctrl+L: the path bar becomes a field

    // Creates the actions as children of `view`, the table's keys on `table`.
    static BrowserActions create(QWidget* view, QWidget* table);
};

}  // namespace vandrel

// The browser of one bucket: the main pane of a window while a bucket is selected. A toolbar
// (navigation, upload, new folder, download, delete, reload, the preview toggle and the
// filter field), the path bar, the folder's table (or "Can't Load This Folder" / "Empty
// Folder" in its place), the status bar, and on the right the preview column. Files dropped
// or pasted onto it upload into the folder shown; short confirmations appear as toasts.
//
// It owns its BrowserModel and turns user actions into calls on it, on the shared
// TransferCenter and on the AccountStore. It never waits on the network: every operation
// runs through run(), whose continuation is dropped when the view is gone; failures open one
// "Something went wrong" alert, cancellations say nothing. The selection is kept by key: it
// survives reloads and pages, and is emptied when another folder is shown.
//
// Find: Return in the filter field (or its "Search All Folders Below") searches every folder
// below the one shown by name (the model's FolderSearch); the table then shows the matches as
// they arrive, with a Folder column that opens each one's folder, and every row command acts on
// the matches' own keys. Esc in the field, or emptying it, returns to the folder; so does
// opening another one.
//
// Reactions: when shown it lists its folder and tells the transfer center which folder it
// shows (currentFolder), again on every change of folder; it reloads when an upload into its
// account and bucket ends; its window's title reads "bucket — prefix" while it is shown.
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "accounts/account_store.hpp"
#include "browser/browser_actions.hpp"
#include "browser/entry.hpp"
#include "shared/background.hpp"
#include "shared/cancellation.hpp"
#include "transfers/download_item.hpp"

class QLineEdit;
class QMenu;
class QMimeData;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace vandrel {

class BreadcrumbBar;
class BrowserModel;
class PathBar;
class BrowserSortFilter;
class BrowserStatusBar;
class BrowserTable;
class BrowserTableModel;
class DropArea;
class EmptyState;
class ReloadThrottle;
class Toast;
class Transfer;
class TransferCenter;

class BrowserView : public QWidget {
    Q_OBJECT

public:
    static constexpr int previewMinimumWidth = 240;
    static constexpr int previewIdealWidth = 300;
    static constexpr int previewMaximumWidth = 480;

    // Takes `model`; lists its folder when first shown.
    BrowserView(std::unique_ptr<BrowserModel> model, AccountStore& store, TransferCenter& transfers,
                QWidget* parent = nullptr);
    ~BrowserView() override;

    BrowserModel& model() const { return *model_; }
    AccountStore& store() const { return store_; }
    TransferCenter& transfers() const { return transfers_; }
    const BrowserActions& actions() const { return actions_; }

    BrowserTable* table() const { return table_; }
    BrowserTableModel* tableModel() const { return tableModel_; }
    BrowserSortFilter* rows() const { return rows_; }
    BreadcrumbBar* breadcrumbBar() const;
    // The crumbs, or the Go to Folder field in their place.
    PathBar* pathBar() const { return pathBar_; }
    QToolBar* toolBar() const { return toolBar_; }
    BrowserStatusBar* statusBar() const { return statusBar_; }
    QLineEdit* filterField() const { return filter_; }
    DropArea* dropArea() const { return dropArea_; }
    Toast* toast() const { return toast_; }
    QSplitter* splitter() const { return splitter_; }
    // The right-hand column that holds the preview pane; shown while showPreview is on.
    QWidget* previewColumn() const { return previewColumn_; }
    // Puts `pane` into the preview column in place of what it held (the view owns it).
    void setPreviewPane(QWidget* pane);

    // "bucket — prefix", or the bucket alone at its root.
    QString titleText() const;

    // The rows in the table's place, unsorted: a search's matches while it is active, else
    // the folder's rows.
    const QList<Entry>& shownEntries() const;
    // The selected keys, and their rows in the order of shownEntries().
    const QSet<QString>& selectedKeys() const { return selection_; }
    QList<Entry> selectedEntries() const;
    // Selects the rows with these keys (those listed) and nothing else.
    void selectKeys(const QSet<QString>& keys);

    // The context menu for `rows` (the rows right-clicked, model order); the caller owns it.
    QMenu* contextMenu(const QList<Entry>& rows);

    // Commands.
    // Double-click or Return: of the rows, the first in model order; a file is previewed,
    // a folder opened (the filter is cleared first).
    void primaryAction(const QList<Entry>& rows);
    void preview(const Entry& entry);
    // The public link when the bucket has a public domain, else a link signed for `seconds`.
    void copyLink(const Entry& entry, double seconds);
    // Always a signed link, from the model's client.
    void copySignedLink(const Entry& entry, double seconds);
    void copyKey(const Entry& entry);
    // Asks first when confirmDelete is on; then deletes and reports "Deleted N objects".
    void requestDelete(const QList<Entry>& rows);
    void deleteNow(const QList<Entry>& rows);
    // Into the Downloads folder, or one chosen first when askDownloadLocation is on. Files
    // already there are never replaced without asking.
    void download(const QList<Entry>& rows);
    void downloadInto(const QList<Entry>& rows, const QString& folder);
    // The file or folder choosers of the Upload button.
    void chooseUpload(bool folders);
    // Uploads local files and folders into the folder shown.
    void upload(const QStringList& paths);
    // Uploads what `data` holds (files, or a picture); the clipboard's when null.
    void paste(const QMimeData* data = nullptr);
    void askNewFolder();
    void askRename(const Entry& entry);
    // Renames after asking whether to replace an object that has the new name already.
    void renameChecked(const Entry& entry, const QString& newName);
    // Searches every folder below the one shown for the filter field's text; nothing when the
    // field is empty. Searching again replaces the rows.
    void startSearch();
    // Back to the folder's rows (and its selection before the search), stopping a search.
    void endSearch();
    // Opens the folder holding `entry` (a search's row) with the row selected.
    void showInFolder(const Entry& entry);
    // Go to Folder: opens the folder `text` names (see GoToTarget); a key of an object opens
    // its folder with the object selected.
    void goTo(const QString& text);
    // Puts the keyboard focus on the table (or on the placeholder shown in its place).
    void focusTable();
    void showToast(const QString& message);
    void showError(const QString& message);

    // Runs `future` and hands its value to `done` on the GUI thread while this view lives.
    // A failure opens the alert with AccountStore::describe() for `context`; a cancellation
    // does nothing.
    template <typename T, typename Done>
    void run(QFuture<T> future, Done done,
             AccountStore::ErrorContext context = AccountStore::ErrorContext::other) {
        future.then(this, [this, done = std::move(done), context](QFuture<T> finished) mutable {
            if (std::exception_ptr error = failureOf(finished)) {
                reportFailure(error, context);
                return;
            }
            if (finished.isCanceled()) return;
            if constexpr (std::is_void_v<T>) {
                done();
            } else {
                done(finished.result());
            }
        });
    }
    template <typename T>
    void run(QFuture<T> future,
             AccountStore::ErrorContext context = AccountStore::ErrorContext::other) {
        run(
            std::move(future), [](auto&&...) {}, context);
    }

signals:
    // The selected keys changed (by the user, a reload or a change of folder).
    void selectionChanged();
    // The preview command for an object: Return, double-click or the context menu.
    void previewRequested(const vandrel::Entry& entry);
    // Space on the table: the preview closes when it is open, else shows `entry`.
    void previewToggleRequested(const vandrel::Entry& entry);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* buildToolBar();
    void connectActions();
    void connectModel();
    // Enabled states and checks of every action, from the selection and the model.
    void updateActions();
    void updateStates();
    void folderChanged();
    void searchStateChanged();
    // Picks up a row Go to Folder or Show in Enclosing Folder asked for that the first page
    // did not hold: the next pages are listed until it is found (up to a limit).
    void pursueReveal();
    void renameNow(const Entry& entry, const QString& newName);
    void showFieldMenu(const QPoint& position);
    void applyTitle();
    void noteSelection();
    void restoreSelection();
    void applyPreviewPreference();
    // Text beside the toolbar's icons when showToolbarLabels is on or the view is wide enough.
    void applyToolBarLabels();
    // Opens `folder` and selects `key` once it is listed.
    void reveal(const QString& folder, const QString& key);
    void showContextMenu(const QPoint& position);
    void reportFailure(std::exception_ptr error,
                       AccountStore::ErrorContext context = AccountStore::ErrorContext::other);
    // Some of the files are in `folder` already: keep both, replace, or cancel.
    void askReplace(const QList<DownloadItem>& items, const QString& folder,
                    const QStringList& existing);
    void startDownload(const QList<DownloadItem>& items, const QString& folder);
    // Uploads into `prefix` of this bucket, asking first when objects there would be replaced;
    // `queued` is told of the transfers (none when the answer uploads nothing).
    void uploadInto(const QStringList& paths, const QString& prefix,
                    std::function<void(const QList<Transfer*>&)> queued = {});
    // Names taken in the folder shown: the rows listed and pictures pasted here.
    QSet<QString> takenNames() const;

    std::unique_ptr<BrowserModel> model_;
    AccountStore& store_;
    TransferCenter& transfers_;
    BrowserTable* table_;
    BrowserActions actions_;
    BrowserTableModel* tableModel_;
    BrowserSortFilter* rows_;
    PathBar* pathBar_;
    QToolBar* toolBar_ = nullptr;
    int labelledToolBarWidth_ = 0;  // the toolbar's width with labels; 0: not measured yet
    BrowserStatusBar* statusBar_;
    QLineEdit* filter_;
    DropArea* dropArea_;
    QStackedWidget* states_;
    EmptyState* failedState_;
    EmptyState* emptyState_;
    EmptyState* noMatchesState_;
    EmptyState* searchFailedState_;
    Toast* toast_;
    QSplitter* splitter_;
    QWidget* previewColumn_;
    QWidget* previewColumnContent_ = nullptr;
    // Reloads for uploads that ended into this bucket.
    ReloadThrottle* uploadReloads_;

    QSet<QString> selection_;
    bool restoringSelection_ = false;
    // The key Go to Folder asked for, scrolled to once its folder has been listed.
    QString revealKey_;
    int revealPages_ = 0;
    // The folder's selection while a search shows its rows, given back when it ends.
    QSet<QString> folderSelection_;
    // Whether the last state seen had a search, whose Folder column was sized as it began.
    bool searchShown_ = false;
    // A click on a Folder link opened another folder: the second click of a double-click
    // must not act on the row that took its place.
    QElapsedTimer sinceLinkClick_;
    // Keys of pictures pasted into this bucket, until their upload is listed.
    QSet<QString> pastedKeys_;
    QString windowTitleBefore_;
    QPointer<QWidget> titledWindow_;
};

}  // namespace vandrel

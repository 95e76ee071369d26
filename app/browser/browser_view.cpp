/*
 * Shows one bucket folder as a sortable, filterable table, with placeholder pages for a failed
 * load, an empty folder, a search with no matches and a failed search, plus a toolbar, a path bar,
 * a status bar and a preview column in a splitter. The BrowserModel's signals drive updateStates,
 * which picks the page, and updateActions, which enables the actions; a FolderSearch can replace
 * the folder's rows until the filter field is emptied. The selection is kept as a set of keys in
 * selection_, not as rows: noteSelection records it from the table, and restoreSelection reapplies
 * it after each proxy reset, dropping keys that are no longer listed. Going to a key (goTo,
 * reveal, showInFolder) opens its folder and keeps requesting pages through pursueReveal until the
 * key is listed.
 */
#include "browser/browser_view.hpp"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "accounts/account_store.hpp"
#include "browser/breadcrumb_bar.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_sort_filter.hpp"
#include "browser/browser_status_bar.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/drop_area.hpp"
#include "browser/file_icons.hpp"
#include "browser/folder_search.hpp"
#include "browser/go_to_target.hpp"
#include "browser/path_bar.hpp"
#include "browser/reload_throttle.hpp"
#include "browser/toast.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/alerts.hpp"
#include "shared/empty_state.hpp"
#include "shared/remembered_splitter.hpp"
#include "shared/themed_icon.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

namespace {

// One-pixel horizontal rule in the palette's Mid role, placed between the toolbar, path bar,
// listing and status bar.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

// Pages Show in Enclosing Folder lists at most to find its row in a large folder.
constexpr int kRevealPages = 50;

// Both the toggle handler and updateActions compare against this, so they agree on the same
// default.
bool showPreviewPreference() {
    return Preferences::boolValue(PreferenceKey::showPreview, Preferences::defaultShowPreview);
}

}  // namespace

// C++ runs these initializers in declaration order, and several use earlier members (actions_
// takes table_, the table model and path bar take *model_, states_ and the toast are parented to
// dropArea_, previewColumn_ to splitter_), so those members must be declared before the ones that
// use them. uploadReloads_ allows at most about one model reload per second.
BrowserView::BrowserView(std::unique_ptr<BrowserModel> model, AccountStore& store,
                         TransferCenter& transfers, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      store_(store),
      transfers_(transfers),
      table_(new BrowserTable(this)),
      actions_(BrowserActions::create(this, table_)),
      tableModel_(new BrowserTableModel(*model_, this)),
      rows_(new BrowserSortFilter(this)),
      pathBar_(new PathBar(*model_, this)),
      statusBar_(new BrowserStatusBar(*model_, this)),
      filter_(new QLineEdit(this)),
      dropArea_(new DropArea(this)),
      states_(new QStackedWidget(dropArea_)),
      failedState_(new EmptyState(QStringLiteral("failedFolderState"),
                                  themedIcon(QStringLiteral("dialog-warning")), states_)),
      emptyState_(
          new EmptyState(QStringLiteral("emptyFolderState"), FileIcons::folderIcon(), states_)),
      noMatchesState_(new EmptyState(QStringLiteral("noMatchesState"),
                                     themedIcon(QStringLiteral("edit-find")), states_)),
      searchFailedState_(new EmptyState(QStringLiteral("searchFailedState"),
                                        themedIcon(QStringLiteral("dialog-warning")), states_)),
      toast_(new Toast(dropArea_)),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      previewColumn_(new QWidget(splitter_)),
      uploadReloads_(new ReloadThrottle(
          std::chrono::seconds(1), [this] { model_->reload(); }, this)) {
    setObjectName(QStringLiteral("browserView"));

    // The table sees proxy rows, so every index it hands out is a proxy index; keys are read
    // through KeyRole rather than by row number.
    rows_->setSourceModel(tableModel_);
    table_->setModel(rows_);
    table_->sortByColumn(BrowserTableModel::nameColumn, Qt::AscendingOrder);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(BrowserTableModel::nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(BrowserTableModel::sizeColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(BrowserTableModel::modifiedColumn, QHeaderView::Interactive);
    header->setMinimumSectionSize(70);
    header->resizeSection(BrowserTableModel::sizeColumn, 90);
    // Wide enough for the longest date of the locale's short format, and no wider: the name
    // gets the rest.
    int dateWidth = 0;
    // A morning and an evening time, so a 12-hour locale is measured with both of its day-period
    // markers, on a date whose day and month both have two digits.
    for (const QTime& time : {QTime(10, 58), QTime(22, 58)}) {
        const QString sample =
            QLocale().toString(QDateTime(QDate(2026, 12, 28), time), QLocale::ShortFormat);
        dateWidth = std::max(dateWidth, table_->fontMetrics().horizontalAdvance(sample));
    }
    // Text width plus 24 pixels of padding, kept between 90 and 220: a sample 130 pixels wide
    // gives a 154-pixel column, and one 210 wide is capped at 220.
    header->resizeSection(BrowserTableModel::modifiedColumn, std::clamp(dateWidth + 24, 90, 220));
    // A search's Folder column, right after the name; hidden while a folder is shown.
    header->setSectionResizeMode(BrowserTableModel::folderColumn, QHeaderView::Interactive);
    header->resizeSection(BrowserTableModel::folderColumn, 200);
    // Only the visual order changes; the logical column number that the model and the header calls
    // use stays the same.
    header->moveSection(header->visualIndex(BrowserTableModel::folderColumn), 1);
    table_->setColumnHidden(BrowserTableModel::folderColumn, true);
    // 480 pixels: room for a 220-pixel name beside the 90-pixel size and a 170-pixel date.
    table_->setMinimumWidth(220 + 90 + 170);

    failedState_->setTitle(tr("Can't Load This Folder"));
    failedState_->setButtonText(tr("Try Again"));
    emptyState_->setTitle(tr("Empty Folder"));
    emptyState_->setDescription(tr("Drop files here to upload them."));
    noMatchesState_->setTitle(tr("No Matches"));
    noMatchesState_->setButtonText(tr("Show Folder"));
    searchFailedState_->setTitle(tr("Can't Search This Folder"));
    searchFailedState_->setButtonText(tr("Try Again"));
    // The table itself is one page of the stack, so showing a placeholder hides the table, and
    // focusTable focuses whichever page is current.
    states_->addWidget(table_);
    states_->addWidget(failedState_);
    states_->addWidget(emptyState_);
    states_->addWidget(noMatchesState_);
    states_->addWidget(searchFailedState_);
    auto* dropLayout = new QVBoxLayout(dropArea_);
    dropLayout->setContentsMargins(0, 0, 0, 0);
    dropLayout->addWidget(states_);

    filter_->setObjectName(QStringLiteral("filterField"));
    filter_->setPlaceholderText(tr("Filter this folder"));
    filter_->setClearButtonEnabled(true);
    filter_->setMaximumWidth(240);
    filter_->setMinimumWidth(140);
    filter_->setAccessibleName(tr("Filter this folder"));
    filter_->setToolTip(
        tr("Type to filter this folder; press Enter to search all folders below it by name"));
    // The search button sits inside the field; updateActions shows it only while the field has
    // text.
    filter_->addAction(actions_.searchBelow, QLineEdit::TrailingPosition);
    // Right-clicks go to showFieldMenu, and the event filter handles Escape and Down in the field.
    filter_->setContextMenuPolicy(Qt::CustomContextMenu);
    filter_->installEventFilter(this);

    auto* browserColumn = new QWidget(splitter_);
    browserColumn->setObjectName(QStringLiteral("browserColumn"));
    auto* column = new QVBoxLayout(browserColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pathBar_);
    column->addWidget(divider(browserColumn));
    column->addWidget(dropArea_, 1);
    column->addWidget(divider(browserColumn));
    column->addWidget(statusBar_);

    previewColumn_->setObjectName(QStringLiteral("previewColumn"));
    previewColumn_->setMinimumWidth(previewMinimumWidth);
    previewColumn_->setMaximumWidth(previewMaximumWidth);
    auto* previewLayout = new QVBoxLayout(previewColumn_);
    previewLayout->setContentsMargins(0, 0, 0, 0);

    splitter_->addWidget(browserColumn);
    splitter_->addWidget(previewColumn_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setChildrenCollapsible(false);
    // Starting sizes; the stretch factors give any extra width to the browser column and none to
    // the preview.
    splitter_->setSizes({700, previewIdealWidth});
    splitter_->setObjectName(QStringLiteral("previewSplitter"));
    rememberSplitter(splitter_, PreferenceKey::previewSplitter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Set before applyToolBarLabels can run; that method does nothing while toolBar_ is null.
    toolBar_ = buildToolBar();
    layout->addWidget(toolBar_);
    layout->addWidget(divider(this));
    layout->addWidget(splitter_, 1);

    // Connections come first so the calls below see a wired view: the preview toggle is synced,
    // folderChanged sets the drop target, title and actions for the starting prefix, and
    // updateStates picks the first page.
    connectActions();
    connectModel();
    applyPreviewPreference();
    folderChanged();
    updateStates();
}

// model_ is a member, so it is destroyed before the QWidget base deletes the remaining children;
// the widgets and models that read it are therefore deleted here first. The splitter holds the
// path bar, status bar and, through the drop area and stack, the table.
BrowserView::~BrowserView() {
    // Everything that reads the model goes before it.
    table_ = nullptr;
    delete splitter_;
    delete rows_;
    delete tableModel_;
}

QToolBar* BrowserView::buildToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("browserToolBar"));
    bar->setIconSize(QSize(18, 18));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addAction(actions_.back);
    bar->addAction(actions_.enclosingFolder);
    bar->addSeparator();
    bar->addAction(actions_.upload);
    // Instant popup: pressing the upload button opens its menu of file or folder upload at once.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(actions_.upload))) {
        button->setObjectName(QStringLiteral("uploadButton"));
        button->setPopupMode(QToolButton::InstantPopup);
    }
    bar->addAction(actions_.newFolder);
    bar->addAction(actions_.download);
    bar->addAction(actions_.deleteSelection);
    bar->addAction(actions_.reload);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(filter_);
    bar->addAction(actions_.togglePreview);
    // Every toolbar button except the filter and spacer gets an accessible name from its action's
    // text, and an object name from its action's unless it has one already (so uploadButton is
    // kept).
    for (QAction* action : bar->actions()) {
        if (QWidget* button = bar->widgetForAction(action);
            button && button != filter_ && button != spacer) {
            if (button->objectName().isEmpty())
                button->setObjectName(action->objectName() + QStringLiteral("Button"));
            button->setAccessibleName(action->text());
        }
    }
    return bar;
}

void BrowserView::connectActions() {
    const BrowserActions& a = actions_;
    connect(a.back, &QAction::triggered, model_.get(), &BrowserModel::goBack);
    // Opens the next-to-last breadcrumb: with crumbs for the root, "a/" and "a/b/" it opens the
    // "a/" crumb's prefix; at the bucket root there are fewer than two crumbs and nothing happens.
    connect(a.enclosingFolder, &QAction::triggered, this, [this] {
        const QList<Breadcrumb> crumbs = model_->breadcrumbs();
        if (crumbs.size() >= 2) model_->open(crumbs[crumbs.size() - 2].prefix);
    });
    connect(a.reload, &QAction::triggered, this, [this] {
        // Showing a search's rows, the search runs again.
        FolderSearch& search = model_->search();
        if (search.isActive()) {
            search.restart();
        } else {
            model_->reload();
        }
    });
    connect(a.upload, &QAction::triggered, this, [this] {
        // Pressed on its own (a key or an accessibility tool): the menu shows the two choices.
        if (QMenu* menu = actions_.upload->menu()) menu->popup(QCursor::pos());
    });
    connect(a.uploadFiles, &QAction::triggered, this, [this] { chooseUpload(false); });
    connect(a.uploadFolder, &QAction::triggered, this, [this] { chooseUpload(true); });
    connect(a.newFolder, &QAction::triggered, this, &BrowserView::askNewFolder);
    connect(a.paste, &QAction::triggered, this, [this] { paste(); });
    connect(table_, &BrowserTable::pasteRequested, a.paste, &QAction::trigger);

    connect(a.open, &QAction::triggered, this, [this] { primaryAction(selectedEntries()); });
    // Previews the first non-folder among the selected entries, in the table model's order.
    connect(a.preview, &QAction::triggered, this, [this] {
        for (const Entry& entry : selectedEntries()) {
            if (!entry.isFolder()) {
                emit previewToggleRequested(entry);
                return;
            }
        }
    });
    connect(a.download, &QAction::triggered, this, [this] { download(selectedEntries()); });
    connect(a.deleteSelection, &QAction::triggered, this,
            [this] { requestDelete(selectedEntries()); });
    connect(a.rename, &QAction::triggered, this, [this] {
        const QList<Entry> chosen = selectedEntries();
        if (chosen.size() == 1 && !chosen.first().isFolder()) askRename(chosen.first());
    });
    connect(a.copyLink, &QAction::triggered, this, [this] {
        const QList<Entry> chosen = selectedEntries();
        if (chosen.size() == 1 && !chosen.first().isFolder())
            copyLink(chosen.first(), Preferences::doubleValue(PreferenceKey::linkExpirySeconds));
    });
    connect(a.copyKey, &QAction::triggered, this, [this] {
        const QList<Entry> chosen = selectedEntries();
        if (chosen.size() == 1) copyKey(chosen.first());
    });
    connect(a.showInFolder, &QAction::triggered, this, [this] {
        const QList<Entry> chosen = selectedEntries();
        if (chosen.size() == 1) showInFolder(chosen.first());
    });
    connect(a.searchBelow, &QAction::triggered, this, &BrowserView::startSearch);
    connect(filter_, &QLineEdit::returnPressed, this, &BrowserView::startSearch);
    connect(filter_, &QWidget::customContextMenuRequested, this, &BrowserView::showFieldMenu);
    // The preference is written only when it differs; its change comes back through the notifier
    // to applyPreviewPreference, which sets the check mark with signals blocked, so the two never
    // loop.
    connect(a.togglePreview, &QAction::toggled, this, [](bool on) {
        if (on != showPreviewPreference()) Preferences::setValue(PreferenceKey::showPreview, on);
    });
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, this,
            [this](const QString& key) {
                if (key == QLatin1String(PreferenceKey::showPreview)) applyPreviewPreference();
                if (key == QLatin1String(PreferenceKey::showToolbarLabels)) applyToolBarLabels();
            });
    connect(a.filter, &QAction::triggered, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    // Outside a search the text filters the proxy's rows at once; during a search nothing happens
    // until the field is emptied.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // While a search's rows are shown the text is the next search's pattern; emptied,
        // the folder comes back.
        if (model_->search().isActive()) {
            if (text.isEmpty()) endSearch();
        } else {
            rows_->setFilterText(text);
        }
        updateActions();
    });
    connect(a.goToFolder, &QAction::triggered, pathBar_, &PathBar::startEditing);
    connect(pathBar_, &PathBar::goToRequested, this, [this](const QString& text) {
        focusTable();
        goTo(text);
    });
    connect(pathBar_, &PathBar::editingCancelled, this, &BrowserView::focusTable);

    // Clicking a cell marked as a link (a search result's folder) shows the entry in its folder;
    // the timer marks when that happened.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!index.data(BrowserTableModel::LinkRole).toBool()) return;
        const QString key = index.data(BrowserTableModel::KeyRole).toString();
        for (const Entry& entry : shownEntries()) {
            if (entry.key != key) continue;
            sinceLinkClick_.start();
            showInFolder(entry);
            return;
        }
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.data(BrowserTableModel::LinkRole).toBool()) return;
        // A double-click soon after a link click is ignored, so it does not also run the primary
        // action on the entry the link just selected. With a 400 ms double-click interval the
        // window is 500 ms.
        if (sinceLinkClick_.isValid() &&
            sinceLinkClick_.elapsed() < QApplication::doubleClickInterval() + 100)
            return;
        primaryAction(selectedEntries());
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &BrowserView::showContextMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BrowserView::noteSelection);
    // Every proxy reset (reload, new page, filter change) reapplies the kept keys to the new rows.
    connect(rows_, &QAbstractItemModel::modelReset, this, &BrowserView::restoreSelection);
    connect(dropArea_, &DropArea::filesDropped, this, &BrowserView::upload);
    connect(failedState_, &EmptyState::buttonClicked, this, [this] { model_->reload(); });
    // "Show Folder" just empties the field; the textChanged handler then ends the search.
    connect(noMatchesState_, &EmptyState::buttonClicked, filter_, &QLineEdit::clear);
    connect(searchFailedState_, &EmptyState::buttonClicked, &model_->search(),
            &FolderSearch::restart);
}

void BrowserView::connectModel() {
    connect(model_.get(), &BrowserModel::prefixChanged, this, &BrowserView::folderChanged);
    connect(model_.get(), &BrowserModel::historyChanged, this, &BrowserView::updateActions);
    connect(model_.get(), &BrowserModel::entriesReplaced, this, &BrowserView::updateStates);
    connect(model_.get(), &BrowserModel::entriesAppended, this, &BrowserView::updateStates);
    connect(model_.get(), &BrowserModel::loadingChanged, this, &BrowserView::updateStates);
    // When a load ends, a pending reveal either finds its key or asks for another page.
    connect(model_.get(), &BrowserModel::loadingChanged, this, [this](bool loading) {
        if (!loading) pursueReveal();
    });
    connect(&model_->search(), &FolderSearch::stateChanged, this, &BrowserView::searchStateChanged);
    connect(&model_->search(), &FolderSearch::resultsReplaced, this, &BrowserView::updateStates);
    connect(model_.get(), &BrowserModel::errorChanged, this, &BrowserView::updateStates);
    // Uploads into this bucket show up when they end, whichever folder they went to: a batch
    // of them lists the folder about once a second and once after its last file.
    connect(&transfers_, &TransferCenter::uploadGenerationChanged, this, [this] {
        // Only uploads into the shown account and bucket count; the throttle folds a burst of them
        // into about one reload a second plus one after the last.
        const auto last = transfers_.lastUpload();
        if (last && last->accountID == model_->accountID() && last->bucket == model_->bucket())
            uploadReloads_->request();
    });
}

// Passing the current pane again does nothing; otherwise the previous pane is deleted and the new
// one, or none for null, is reparented into the preview column.
void BrowserView::setPreviewPane(QWidget* pane) {
    if (pane == previewColumnContent_) return;
    delete previewColumnContent_;
    previewColumnContent_ = pane;
    if (pane) {
        pane->setParent(previewColumn_);
        previewColumn_->layout()->addWidget(pane);
        pane->show();
    }
}

// The bucket alone at the root, otherwise the bucket and prefix joined by a dash, such as "photos
// — 2024/".
QString BrowserView::titleText() const {
    const QString& prefix = model_->prefix();
    return prefix.isEmpty() ? model_->bucket() : tr("%1 — %2").arg(model_->bucket(), prefix);
}

// The view's own title is always set; the enclosing window's only while this is visible and
// embedded. The window's earlier title is saved the first time a given window is taken over, so
// hideEvent can restore it.
void BrowserView::applyTitle() {
    setWindowTitle(titleText());
    if (!isVisible()) return;
    QWidget* top = window();
    if (top == this) return;
    if (titledWindow_ != top) {
        titledWindow_ = top;
        windowTitleBefore_ = top->windowTitle();
    }
    top->setWindowTitle(titleText());
}

void BrowserView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window; only
    // shows made by the application reload.
    if (event->spontaneous()) return;
    // Each time it comes on screen: the folder is listed afresh and is the one files handed
    // to the application go to.
    model_->reload();
    transfers_.setCurrentFolder(FolderRef{model_->accountID(), model_->bucket(), model_->prefix()});
    applyTitle();
}

void BrowserView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides, such as minimizing, keep the title this view set.
    if (event->spontaneous()) return;
    // The window gets its own title back when another pane takes this one's place.
    if (titledWindow_ && titledWindow_->isVisible())
        titledWindow_->setWindowTitle(windowTitleBefore_);
    titledWindow_ = nullptr;
}

void BrowserView::folderChanged() {
    // A filter belongs to the folder it was typed in.
    filter_->clear();
    // A pending reveal belongs to the folder it was started for; reveal() sets it again after
    // opening.
    revealKey_.clear();
    if (!selection_.isEmpty()) {
        selection_.clear();
        emit selectionChanged();
    }
    if (table_) table_->selectionModel()->clear();
    const QList<Breadcrumb> crumbs = model_->breadcrumbs();
    // Relies on breadcrumbs() always returning at least one crumb; a crumb with no name is shown
    // by its prefix.
    dropArea_->setTargetName(crumbs.last().name.isEmpty() ? crumbs.last().prefix
                                                          : crumbs.last().name);
    // Only the visible view sets the folder that handed-over files go to; showEvent sets it when
    // the view appears.
    if (isVisible()) {
        transfers_.setCurrentFolder(
            FolderRef{model_->accountID(), model_->bucket(), model_->prefix()});
    }
    applyTitle();
    // The status bar's count is reset directly, since the emptied selection does not go through
    // noteSelection here.
    statusBar_->setSelectionCount(0);
    updateActions();
}

// In a search: failed shows the search failure page, finished with no results shows No Matches,
// otherwise the table (even while rows still arrive). Outside a search: an error with nothing
// listed shows the failure page, nothing listed and not loading shows the empty page, and anything
// else shows the table, so a listing that loads or fails partway keeps the rows it already has.
void BrowserView::updateStates() {
    const FolderSearch& search = model_->search();
    if (search.isActive()) {
        if (search.state() == FolderSearch::State::failed) {
            searchFailedState_->setDescription(search.failureText().value_or(QString()));
            searchFailedState_->setDescriptionToolTip(search.failureDetails());
            states_->setCurrentWidget(searchFailedState_);
        } else if (!search.isRunning() && search.results().isEmpty()) {
            const QList<Breadcrumb> crumbs = model_->breadcrumbs();
            noMatchesState_->setDescription(
                tr("Nothing below “%1” has a name like “%2”.")
                    .arg(crumbs.last().name.isEmpty() ? crumbs.last().prefix : crumbs.last().name,
                         search.pattern()));
            states_->setCurrentWidget(noMatchesState_);
        } else {
            states_->setCurrentWidget(table_);
        }
        updateActions();
        return;
    }
    const bool listed = !model_->entries().isEmpty();
    if (model_->error() && !listed) {
        failedState_->setDescription(*model_->error());
        failedState_->setDescriptionToolTip(model_->errorDetails());
        states_->setCurrentWidget(failedState_);
    } else if (!model_->isLoading() && !listed && !model_->error()) {
        states_->setCurrentWidget(emptyState_);
    } else {
        states_->setCurrentWidget(table_);
    }
    // A filter that hides every row shows the empty table, not a placeholder.
    updateActions();
}

void BrowserView::updateActions() {
    // Null only during destruction.
    if (!table_) return;
    const QList<Entry> chosen = selectedEntries();
    bool anyObject = false;
    for (const Entry& entry : chosen)
        anyObject = anyObject || !entry.isFolder();
    const bool oneObject = chosen.size() == 1 && !chosen.first().isFolder();
    actions_.back->setEnabled(model_->canGoBack());
    actions_.enclosingFolder->setEnabled(!model_->prefix().isEmpty());
    actions_.download->setEnabled(!chosen.isEmpty());
    actions_.deleteSelection->setEnabled(!chosen.isEmpty());
    actions_.open->setEnabled(!chosen.isEmpty());
    actions_.preview->setEnabled(anyObject);
    actions_.rename->setEnabled(oneObject);
    actions_.copyLink->setEnabled(oneObject);
    actions_.copyKey->setEnabled(chosen.size() == 1);
    // Show in Folder only makes sense for a search result, whose folder differs from the one
    // shown.
    actions_.showInFolder->setEnabled(model_->search().isActive() && chosen.size() == 1);
    // The field's search button shows once there is something to search for.
    actions_.searchBelow->setEnabled(!filter_->text().isEmpty());
    actions_.searchBelow->setVisible(!filter_->text().isEmpty());
    const bool shown = showPreviewPreference();
    // Reads like "Hide Preview" followed by the toggle's shortcut in parentheses, in the
    // platform's notation.
    actions_.togglePreview->setToolTip(QStringLiteral("%1 (%2)").arg(
        shown ? tr("Hide Preview") : tr("Show Preview"),
        actions_.togglePreview->shortcut().toString(QKeySequence::NativeText)));
}

void BrowserView::applyPreviewPreference() {
    const bool shown = showPreviewPreference();
    {
        // Blocked so setting the check mark does not emit toggled and write the preference back.
        const QSignalBlocker quiet(actions_.togglePreview);
        actions_.togglePreview->setChecked(shown);
    }
    previewColumn_->setVisible(shown);
    updateActions();
}

// The table model's rows before the proxy filters them: the folder's listing, or the search
// results during a search.
const QList<Entry>& BrowserView::shownEntries() const {
    return tableModel_->entries();
}

// Returns the entries whose keys are kept, in the table model's order rather than the order they
// were clicked; kept keys with no entry are skipped.
QList<Entry> BrowserView::selectedEntries() const {
    QList<Entry> chosen;
    if (selection_.isEmpty()) return chosen;
    for (const Entry& entry : shownEntries()) {
        if (selection_.contains(entry.key)) chosen.append(entry);
    }
    return chosen;
}

void BrowserView::noteSelection() {
    // Selections made by restoreSelection are ignored here; restoreSelection updates selection_
    // itself.
    if (restoringSelection_ || !table_) return;
    QSet<QString> keys;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        keys.insert(index.data(BrowserTableModel::KeyRole).toString());
    // Only a changed set of keys updates the count and actions and emits selectionChanged.
    if (keys == selection_) return;
    selection_ = std::move(keys);
    statusBar_->setSelectionCount(selection_.size());
    updateActions();
    emit selectionChanged();
}

// Replaces the kept keys and applies them to the current rows.
void BrowserView::selectKeys(const QSet<QString>& keys) {
    const QSet<QString> before = selection_;
    selection_ = keys;
    restoreSelection();
    // restoreSelection() reports keys that were not listed; other changes are reported here.
    if (selection_ == keys && selection_ != before) emit selectionChanged();
}

void BrowserView::restoreSelection() {
    if (!table_) return;
    // After a reload: the keys still listed stay selected; those that vanished are dropped.
    QItemSelection rowsToSelect;
    QSet<QString> present;
    if (!selection_.isEmpty()) {
        // Scans proxy rows, so keys hidden by the filter are dropped just like keys that vanished.
        for (int row = 0; row < rows_->rowCount(); ++row) {
            const QModelIndex index = rows_->index(row, 0);
            const QString key = index.data(BrowserTableModel::KeyRole).toString();
            if (selection_.contains(key)) {
                present.insert(key);
                rowsToSelect.select(index, index);
            }
        }
    }
    // ClearAndSelect with an empty selection clears the table; the flag keeps noteSelection from
    // recording this partial step.
    restoringSelection_ = true;
    table_->selectionModel()->select(
        rowsToSelect, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    restoringSelection_ = false;
    // A reveal ends only once its key is among the selected rows: the row becomes current without
    // changing the selection and is scrolled into view. Until then revealKey_ stays for
    // pursueReveal.
    if (!revealKey_.isEmpty() && present.contains(revealKey_)) {
        for (int row = 0; row < rows_->rowCount(); ++row) {
            const QModelIndex index = rows_->index(row, 0);
            if (index.data(BrowserTableModel::KeyRole).toString() != revealKey_) continue;
            table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            table_->scrollTo(index);
            break;
        }
        revealKey_.clear();
    }
    const bool changed = present != selection_;
    selection_ = std::move(present);
    statusBar_->setSelectionCount(selection_.size());
    updateActions();
    if (changed) emit selectionChanged();
}

BreadcrumbBar* BrowserView::breadcrumbBar() const {
    return pathBar_->crumbs();
}

// Focuses the current page, so a placeholder's button is reachable by keyboard.
void BrowserView::focusTable() {
    QWidget* shown = states_->currentWidget();
    (shown ? shown : table_)->setFocus(Qt::OtherFocusReason);
}

void BrowserView::goTo(const QString& text) {
    // The text can name another bucket, a folder prefix, or an object key with the folder it sits
    // in.
    const GoToTarget target = GoToTarget::parse(text, model_->bucket());
    if (target.otherBucket) {
        showError(tr("“%1” is another bucket. Choose it in the sidebar, then go to the folder.")
                      .arg(*target.otherBucket));
        return;
    }
    if (!target.key) {
        model_->open(target.prefix);
        return;
    }
    // An object's key opens its folder with the object selected; anything else is a folder,
    // and one that does not exist shows as empty.
    const QString key = *target.key;
    // Whether the key is an object is only known when the model answers, so the choice between
    // revealing it and opening the folder is made in this callback.
    run(model_->objectExists(key), [this, key, folder = target.prefix](bool exists) {
        if (exists) {
            reveal(GoToTarget::folderOf(key), key);
        } else {
            model_->open(folder);
        }
    });
}

void BrowserView::reveal(const QString& folder, const QString& key) {
    const bool sameFolder = model_->prefix() == folder;
    model_->open(folder);  // empties the selection when the folder changes
    revealKey_ = key;
    // Each reveal starts with a fresh budget of kRevealPages page loads.
    revealPages_ = 0;
    // Kept until the folder's listing selects it (restoreSelection).
    selection_ = {key};
    if (!sameFolder) return;
    restoreSelection();
    if (!selection_.contains(key)) {
        // Not listed yet (new since the last listing): the next one shows it.
        selection_ = {key};
        revealKey_ = key;
        model_->reload();
    }
}

void BrowserView::startSearch() {
    const QString pattern = filter_->text();
    if (pattern.isEmpty()) return;
    FolderSearch& search = model_->search();
    // The folder's selection is saved only when a search begins, not when one search replaces
    // another, so ending the search returns to the folder's own selection.
    if (!search.isActive()) folderSelection_ = selection_;
    // A pending reveal would otherwise act on search results.
    revealKey_.clear();
    search.start(model_->prefix(), pattern);
}

void BrowserView::endSearch() {
    FolderSearch& search = model_->search();
    if (!search.isActive()) return;
    search.clear();
    // The field may still hold text (the search's pattern), which now filters the folder's rows.
    rows_->setFilterText(filter_->text());
    // std::exchange hands the saved selection over and leaves folderSelection_ empty.
    selectKeys(std::exchange(folderSelection_, {}));
}

// The Folder column shows only during a search; it is sized once per search, on the change from
// not shown to shown.
void BrowserView::searchStateChanged() {
    const FolderSearch& search = model_->search();
    table_->setColumnHidden(BrowserTableModel::folderColumn, !search.isActive());
    // The folder takes two fifths of the room the size and the date leave; the name, which
    // matters more, the rest.
    if (search.isActive() && !searchShown_) {
        QHeaderView* header = table_->horizontalHeader();
        const int room = table_->viewport()->width() -
                         header->sectionSize(BrowserTableModel::sizeColumn) -
                         header->sectionSize(BrowserTableModel::modifiedColumn);
        // Example: an 800-pixel viewport with a 90-pixel size and a 150-pixel date leaves 560, so
        // the folder gets 224; it is never narrower than 90.
        header->resizeSection(BrowserTableModel::folderColumn, std::max(90, room * 2 / 5));
    }
    searchShown_ = search.isActive();
    if (!search.isActive()) folderSelection_.clear();
    updateStates();
}

void BrowserView::showInFolder(const Entry& entry) {
    // Copied first: the click handler passes an element of shownEntries(), and ending the search
    // can change that list.
    const QString key = entry.key;
    // Emptying the field ends the search (and so does opening another folder).
    filter_->clear();
    // Clearing the field ends a search only if the text changed; when it was already empty this
    // call does it, and otherwise it returns at once.
    endSearch();
    focusTable();
    reveal(BrowserTableModel::folderOf(key), key);
}

void BrowserView::pursueReveal() {
    // Runs when a load ends; a search's rows or a load still in progress are not the folder's full
    // listing yet.
    if (revealKey_.isEmpty() || model_->search().isActive() || model_->isLoading()) return;
    for (const Entry& entry : model_->entries()) {
        if (entry.key != revealKey_) continue;
        // Selects it, scrolls to it and forgets it.
        selection_ = {revealKey_};
        restoreSelection();
        return;
    }
    // Asks for the next page while there is one, no error, and fewer than 50 pages loaded for this
    // reveal; a key first listed on page 60 is dropped after 50 pages and nothing is selected.
    if (model_->canLoadMore() && !model_->error() && revealPages_ < kRevealPages) {
        ++revealPages_;
        model_->loadMore();
    } else {
        revealKey_.clear();
    }
}

void BrowserView::showFieldMenu(const QPoint& position) {
    QMenu* menu = filter_->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("filterFieldMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // value(0) gives null for an empty menu, and inserting before null appends, so the search item
    // still ends up first.
    QAction* first = menu->actions().value(0);
    menu->insertAction(first, actions_.searchBelow);
    menu->insertSeparator(first);
    menu->popup(filter_->mapToGlobal(position));
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            filter_->clear();
            focusTable();
            return true;
        }
        // Down without modifiers leaves the field for the rows; the first row is made current and
        // selected only if the table page is shown, has rows and nothing is selected.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            // Into the rows: the first one, unless some are selected already.
            focusTable();
            if (table_->isVisible() && selection_.isEmpty() && rows_->rowCount() > 0) {
                table_->selectionModel()->setCurrentIndex(
                    rows_->index(0, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            return true;
        }
    }
    // Accepting the override claims Escape for the field, so a window shortcut on Escape does not
    // fire and the key press arrives at the handler above.
    if (watched == filter_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Labels are shown when the preference asks for them, or when the view is at least as wide as an
// estimate of the labelled toolbar; 0 in labelledToolBarWidth_ means not yet measured.
void BrowserView::applyToolBarLabels() {
    if (!toolBar_) return;
    const bool always = Preferences::boolValue(PreferenceKey::showToolbarLabels, false);
    if (!always && labelledToolBarWidth_ == 0) {
        // Measured once (again after a change of language or font): each button's icon and
        // label with the style's padding, the filter at its narrowest, and the separators.
        const QFontMetrics metrics(toolBar_->font());
        const int icon = toolBar_->iconSize().width();
        int needed = filter_->minimumWidth() + 48;
        for (QAction* action : toolBar_->actions()) {
            if (action->isSeparator() || action->text().isEmpty()) continue;
            if (!qobject_cast<QToolButton*>(toolBar_->widgetForAction(action))) continue;
            // Per button: the icon plus 28 pixels of padding, plus the label's width unless the
            // action is low priority. With the filter's 140 + 48 and eight buttons, the base is
            // 188 + 8 × 46 = 556 pixels before text.
            needed += icon + 28;
            if (action->priority() != QAction::LowPriority)
                needed += metrics.horizontalAdvance(action->iconText());
        }
        labelledToolBarWidth_ = needed;
    }
    const bool labels = always || width() >= labelledToolBarWidth_;
    toolBar_->setToolButtonStyle(labels ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

void BrowserView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyToolBarLabels();
}

// A new language or font changes label widths, so the estimate is measured again.
void BrowserView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        labelledToolBarWidth_ = 0;
        applyToolBarLabels();
    }
}

void BrowserView::showContextMenu(const QPoint& position) {
    QList<Entry> clicked;
    // A click on a row acts on the current selection, not only the row under the cursor; a click
    // on empty space gives an empty menu.
    if (table_->indexAt(position).isValid()) clicked = selectedEntries();
    QMenu* menu = contextMenu(clicked);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An empty menu is deleted instead of shown.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(table_->viewport()->mapToGlobal(position));
}

// The caller owns the returned menu. Each item captures its entries by value, so the menu keeps
// working if the listing changes while it is open.
QMenu* BrowserView::contextMenu(const QList<Entry>& clicked) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("browserContextMenu"));
    if (clicked.isEmpty()) return menu;
    // Show in Folder leads the menu only for a single search result.
    if (clicked.size() == 1 && model_->search().isActive()) {
        const Entry entry = clicked.first();
        menu->addAction(actions_.showInFolder->text(), this, [this, entry] { showInFolder(entry); })
            ->setObjectName(QStringLiteral("showInFolderItem"));
        menu->addSeparator();
    }
    if (clicked.size() == 1 && !clicked.first().isFolder()) {
        const Entry entry = clicked.first();
        menu->addAction(tr("Preview"), this, [this, entry] { preview(entry); })
            ->setObjectName(QStringLiteral("previewItem"));
        bool hasPublicDomain = false;
        // The link item's label depends on whether the account has a public domain for this
        // bucket.
        if (std::optional<Account> account = store_.account(model_->accountID()))
            hasPublicDomain = account->publicDomains.contains(model_->bucket());
        QAction* link = menu->addAction(
            hasPublicDomain ? tr("Copy Public Link") : tr("Copy Link"), this, [this, entry] {
                copyLink(entry, Preferences::doubleValue(PreferenceKey::linkExpirySeconds));
            });
        link->setObjectName(QStringLiteral("copyLinkItem"));
        // Copied from the toolbar actions so the menu shows the same keys.
        link->setShortcut(actions_.copyLink->shortcut());
        QMenu* signed_ = menu->addMenu(tr("Copy Signed Link"));
        signed_->setObjectName(QStringLiteral("copySignedLinkMenu"));
        for (double seconds : Preferences::linkExpiries) {
            signed_->addAction(tr("Expires in %1").arg(Preferences::expiryName(seconds)), this,
                               [this, entry, seconds] { copySignedLink(entry, seconds); });
        }
        menu->addAction(tr("Copy Key"), this, [this, entry] { copyKey(entry); })
            ->setObjectName(QStringLiteral("copyKeyItem"));
        QAction* rename = menu->addAction(tr("Rename…"), this, [this, entry] { askRename(entry); });
        rename->setObjectName(QStringLiteral("renameItem"));
        rename->setShortcut(actions_.rename->shortcut());
        menu->addSeparator();
    } else if (clicked.size() == 1) {
        const QString key = clicked.first().key;
        // Opening a folder entry uses its key as the prefix, and empties the filter first.
        menu->addAction(tr("Open"), this,
                        [this, key] {
                            filter_->clear();
                            model_->open(key);
                        })
            ->setObjectName(QStringLiteral("openItem"));
        menu->addSeparator();
    }
    // Download and Delete are offered for every non-empty click, folders and several entries
    // included.
    menu->addAction(tr("Download"), this, [this, clicked] { download(clicked); })
        ->setObjectName(QStringLiteral("downloadItem"));
    menu->addSeparator();
    QAction* remove = menu->addAction(themedIcon(QStringLiteral("edit-delete")), tr("Delete…"),
                                      this, [this, clicked] { requestDelete(clicked); });
    remove->setObjectName(QStringLiteral("deleteItem"));
    remove->setShortcut(actions_.deleteSelection->shortcut());
    return menu;
}

void BrowserView::reportFailure(std::exception_ptr error, AccountStore::ErrorContext context) {
    // A cancelled operation is not reported.
    if (isCancellation(error)) return;
    showErrorAlert(window(), AccountStore::describe(error, context), AccountStore::details(error));
}

void BrowserView::showError(const QString& message) {
    showErrorAlert(window(), message);
}

// The toast is parented to the drop area, so it appears over the listing.
void BrowserView::showToast(const QString& message) {
    toast_->show(message);
}

}  // namespace vandrel

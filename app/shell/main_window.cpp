/*
 * Builds one main window over the store, transfer center and updater that VandrelApp shares among
 * all windows. It connects each action from MainWindowActions to the app, the content view or this
 * window. The transfers popover opens on its own when the active or interrupted transfer count
 * rises. The content's start waits until after the first paint (or a fallback timer) and then
 * until the keyring has been read. Closing the last window while transfers run is handed to the
 * app for confirmation instead.
 */
#include "shell/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "accounts/account_store.hpp"
#include "browser/browser_table.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/alerts.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/sidebar.hpp"
#include "shell/transfers_button.hpp"
#include "shell/transfers_popover.hpp"
#include "shell/vandrel_app.hpp"
#include "transfers/transfer_center.hpp"
#include "transfers/transfers_view.hpp"
#include "updates/app_info.hpp"
#include "updates/updater.hpp"

namespace vandrel {

namespace {

// Until the first paint the window shows what it can without the keyring; the keyring is read
// after the first paint, or this long after showing when no paint comes (a hidden window), and
// start() follows once it has been read.
constexpr int kStartFallbackMs = 500;

}  // namespace

MainWindow::MainWindow(VandrelApp& app)
    : app_(app),
      store_(app.store()),
      transfers_(app.transfers()),
      updater_(app.updater()),
      actions_(MainWindowActions::create(this)),
      content_(new ContentView(app.store(), app.transfers(), this)),
      transfersButton_(new TransfersButton(this)),
      popover_(nullptr) {
    setObjectName(QStringLiteral("mainWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vandrel"));
    setCentralWidget(content_);
    resize(defaultSize);
    setMinimumSize(minimumContentSize);
    // The size and place the last window closed had.
    const QByteArray geometry = Preferences::value(PreferenceKey::windowGeometry).toByteArray();
    // Geometry is restored only when some earlier window saved it; otherwise the default size set
    // above stays.
    if (!geometry.isEmpty()) restoreGeometry(geometry);

    QToolBar* toolbar = addToolBar(tr("Toolbar"));
    toolbar->setObjectName(QStringLiteral("mainToolBar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Hiding the toggle action keeps the toolbar from being switched off from the context menu.
    toolbar->toggleViewAction()->setVisible(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setObjectName(QStringLiteral("toolbarSpacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The expanding spacer pushes the Transfers button to the right end of the toolbar.
    toolbar->addWidget(spacer);
    toolbar->addWidget(transfersButton_);

    popover_ = new TransfersPopover(transfersButton_, this);
    popover_->setContent(new TransfersView(transfers_));
    // The counts are taken now as the baseline, so only a rise after this window exists opens the
    // popover. Starting from zero, a window opened while 3 transfers run would count that as
    // growth.
    transfersButton_->setCount(transfers_.activeCount());
    lastActiveCount_ = transfers_.activeCount();
    lastInterruptedCount_ = transfers_.interruptedCount();

    // Runs last because it connects to `popover_`, which is null until the line above sets it.
    connectActions();
}

void MainWindow::connectActions() {
    connect(actions_.newWindow, &QAction::triggered, &app_, [this] { app_.newWindow(); });
    connect(actions_.addAccount, &QAction::triggered, this,
            [this] { content_->openAccountForm(); });
    connect(actions_.settings, &QAction::triggered, &app_, [this] { app_.showSettings(this); });
    // Settings availability is read once here and is not updated later.
    actions_.settings->setEnabled(app_.hasSettings());
    connect(actions_.closeWindow, &QAction::triggered, this, &QWidget::close);
    connect(actions_.quit, &QAction::triggered, &app_, [this] { app_.requestQuit(this); });
    // The edit actions pass slot names, so whichever widget has focus decides what Cut, Copy,
    // Paste and Select All do.
    connect(actions_.cut, &QAction::triggered, this, [this] { forwardToFocus("cut"); });
    connect(actions_.copy, &QAction::triggered, this, [this] { forwardToFocus("copy"); });
    connect(actions_.paste, &QAction::triggered, this, [this] { forwardToFocus("paste"); });
    connect(actions_.selectAll, &QAction::triggered, this, [this] { forwardToFocus("selectAll"); });
    connect(actions_.showSidebar, &QAction::toggled, content_->sidebar(), &QWidget::setVisible);
    connect(actions_.showTransfers, &QAction::triggered, popover_, &TransfersPopover::toggle);
    // The check state is set before the `toggled` connection exists, so this initial value is
    // never written back to the preferences.
    actions_.showToolbarLabels->setChecked(
        Preferences::boolValue(PreferenceKey::showToolbarLabels, false));
    connect(actions_.showToolbarLabels, &QAction::toggled, this, [](bool on) {
        // Writing only when the value differs avoids a redundant write when the change came from
        // the notifier below.
        if (on != Preferences::boolValue(PreferenceKey::showToolbarLabels, false))
            Preferences::setValue(PreferenceKey::showToolbarLabels, on);
    });
    // A toggle in any window changes the shared preference. Each window copies it back into its
    // own action, and the signal blocker keeps that copy from firing `toggled` and writing again.
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, this,
            [this](const QString& key) {
                if (key != QLatin1String(PreferenceKey::showToolbarLabels)) return;
                const QSignalBlocker quiet(actions_.showToolbarLabels);
                actions_.showToolbarLabels->setChecked(
                    Preferences::boolValue(PreferenceKey::showToolbarLabels, false));
            });
    // Bucket lists need the secrets: reloading waits for the start, which lists them first.
    connect(actions_.reloadBuckets, &QAction::triggered, &store_, [this] {
        // Before the content has started, a reload request is dropped rather than queued.
        if (content_->hasStarted()) store_.loadAllBuckets();
    });
    connect(actions_.checkForUpdates, &QAction::triggered, &updater_,
            [this] { updater_.checkForUpdates(this); });
    actions_.checkForUpdates->setEnabled(updater_.canCheckForUpdates());
    connect(&updater_, &Updater::canCheckForUpdatesChanged, actions_.checkForUpdates,
            &QAction::setEnabled);
    connect(actions_.about, &QAction::triggered, this, &MainWindow::showAbout);

    connect(transfersButton_, &QToolButton::clicked, popover_, &TransfersPopover::toggle);
    connect(popover_, &TransfersPopover::openChanged, transfersButton_, &QToolButton::setChecked);
    connect(&transfers_, &TransferCenter::activeCountChanged, this, &MainWindow::noteActiveCount);
    // Transfers an earlier run left unfinished are shown as they are found at start.
    connect(&transfers_, &TransferCenter::interruptedCountChanged, this, [this](int count) {
        // Only growth opens the popover: with `lastInterruptedCount_` at 0, a count of 2 opens it,
        // while a later 1 just records the drop.
        const bool grew = count > lastInterruptedCount_;
        lastInterruptedCount_ = count;
        if (grew) openTransfersByItself();
    });
}

void MainWindow::noteActiveCount(int count) {
    transfersButton_->setCount(count);
    // For example, 2 to 3 active transfers opens the popover; 3 to 2 only updates the button's
    // count.
    const bool grew = count > lastActiveCount_;
    lastActiveCount_ = count;
    if (grew) openTransfersByItself();
}

void MainWindow::openTransfersByItself() {
    // Each check returns early so the popover never takes focus while the user works in another
    // window, a modal or popup, or a dialog of this window.
    if (popover_->isOpen()) return;
    // Opening by itself must not take input from another program or from an open dialog.
    if (!isActiveWindow() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    for (const QDialog* dialog : findChildren<QDialog*>()) {
        if (dialog->isVisible()) return;
    }
    popover_->openByItself();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The `appeared` signal and the fallback timer are armed on the first show only; later shows
    // (after a hide) skip them.
    if (appeared_) return;
    appeared_ = true;
    emit appeared();
    QTimer::singleShot(kStartFallbackMs, this, &MainWindow::scheduleStart);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    // Every paint calls this, but `startScheduled_` lets only the first paint, or the fallback
    // timer, schedule the start.
    scheduleStart();
}

void MainWindow::scheduleStart() {
    if (startScheduled_) return;
    startScheduled_ = true;
    // The zero timer lets the current event finish before waiting for the keyring. With `content_`
    // as context the queued call is dropped if the content is destroyed first, and the inner
    // lambda holds a copy of the content pointer rather than the window.
    QTimer::singleShot(0, content_, [this] {
        app_.whenSecretsLoaded(content_, [content = content_] { content->start(); });
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window closes at once when quitting was confirmed, when other windows remain, or when
    // nothing is transferring; the geometry is saved only on this path. Otherwise, for example the
    // last window with 1 active transfer, the close is refused and the app asks.
    if (closingConfirmed_ || !app_.isLastWindow(this) || transfers_.activeCount() == 0) {
        Preferences::setValue(PreferenceKey::windowGeometry, saveGeometry());
        popover_->hide();
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    app_.confirmQuit(this);
}

void MainWindow::showAbout() {
    const QString version = QString(AppInfo::version());
    const QString build = QString(AppInfo::build());
    QMessageBox* box =
        showAlert(this, QStringLiteral("aboutDialog"), tr("About Vandrel"),
                  tr("Version %1 (%2)").arg(version, build) + QStringLiteral("\n\n") +
                      tr("A desktop client for Cloudflare R2 object storage.") +
                      QStringLiteral("\n") + QUrl(AppInfo::website()).toString());
    // The message set through showAlert is replaced as the box's main text by the name, and the
    // app icon drawn at 64 by 64 replaces the standard icon.
    box->setText(QStringLiteral("Vandrel"));
    box->setIconPixmap(QIcon(QStringLiteral(":/icons/vandrel.svg")).pixmap(64, 64));
}

void MainWindow::forwardToFocus(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    // `indexOfSlot` expects a full signature, so "paste" is looked up as "paste()". The slot is
    // invoked only when the focused widget is in this window and declares it, as text fields do
    // for all four names.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus && focus->window() == this && focus->metaObject()->indexOfSlot(signature) >= 0) {
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    // Pasting files is the browser's, wherever the focus is (the sidebar, a path crumb): they
    // go into the folder shown.
    if (qstrcmp(slot, "paste") != 0) return;
    if (QWidget* browser = content_->detail()->browser()) {
        auto* table = browser->findChild<BrowserTable*>();
        if (table && browser->isVisible()) table->paste();
    }
}

}  // namespace vandrel

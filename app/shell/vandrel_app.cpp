/*
 * Owns the process-wide objects and the list of main windows, and routes later launches,
 * handed-over files, quitting and the settings opener through them. Windows are held as QPointers
 * and pruned when destroyed, so windows() returns only live ones, oldest first. frontWindow builds
 * on that list and is the parent the delegate, uploads and alerts use. Quitting goes through
 * requestQuit, which asks only while transfers run; quitNow then closes every window and ends the
 * event loop.
 */
#include "shell/vandrel_app.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/upload_guard.hpp"
#include "preview/preview_cache.hpp"
#include "settings/preferences.hpp"
#include "settings_window/settings_window.hpp"
#include "shared/alerts.hpp"
#include "shared/application_look.hpp"
#include "shared/background.hpp"
#include "shell/app_delegate.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/instance_channel.hpp"
#include "shell/main_window.hpp"
#include "transfers/transfer_center.hpp"
#include "updates/updater.hpp"

namespace vandrel {

// The comma expression in store_'s initializer registers the preference defaults before the
// AccountStore is built. Members are built in declaration order (updater_, store_, transfers_,
// delegate_), and transfers_ takes *store_, so that order must hold. The delegate gets a lambda
// rather than a window, so it asks for the current front window each time it needs one.
VandrelApp::VandrelApp()
    : updater_(std::make_unique<Updater>(nullptr)),
      store_((Preferences::registerDefaults(), std::make_unique<AccountStore>())),
      transfers_(std::make_unique<TransferCenter>(*store_)),
      delegate_(new AppDelegate([this]() -> QWidget* { return frontWindow(); }, this)) {
    applyAppearance(AppAppearance::current());
    installTranslation(AppLanguage::current());
    // The speed limits hold for every transfer in flight, and follow the settings at once.
    Preferences::applyRateLimits();
    // Only rate-limit keys reapply the limits; other preference changes pass through untouched
    // here.
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, this,
            [](const QString& key) {
                if (Preferences::isRateLimitKey(key)) Preferences::applyRateLimits();
            });
    setSettingsOpener(SettingsWindow::opener(*store_, *updater_, AppLanguage::current()));
    delegate_->setUploader([this](const QStringList& files, const FolderRef& folder) {
        uploadHandedOver(files, folder);
    });
    // Closing the last main window quits; the question about running transfers comes first.
    qApp->setQuitOnLastWindowClosed(true);
    // Preview copies of earlier runs beyond the cache's cap go, least recently used first.
    runInBackground(
        [root = PreviewCache::root()] { PreviewCache::prune(root, PreviewCache::kDefaultLimit); });
}

// The windows are deleted in the destructor body, before the unique_ptr members (transfers_,
// store_, updater_) are destroyed after it. windows_ is emptied first, so the destroyed handlers
// each window fires prune an empty list.
VandrelApp::~VandrelApp() {
    const QList<MainWindow*> open = windows();
    windows_.clear();
    for (MainWindow* window : open)
        delete window;
    // Off the screen now: the transfer center's end may still wait for stopped uploads.
    QGuiApplication::sync();
}

bool VandrelApp::listenForLaunches() {
    // A second call reuses the existing server and only reports whether it still listens.
    if (server_) return server_->isListening();
    auto server = std::make_unique<InstanceServer>();
    if (server->listen() != InstanceServer::Claim::listening) return false;
    listenForLaunches(std::move(server));
    return true;
}

void VandrelApp::listenForLaunches(std::unique_ptr<InstanceServer> server) {
    // Any earlier server is deleted; the new one becomes a child of the app and goes with it.
    delete server_;
    server_ = server.release();
    server_->setParent(this);
    connect(server_, &InstanceServer::opened, this, [this](const QStringList& files) {
        activate();
        openFiles(files);
    });
}

// With the secrets already loaded, ready runs at once, synchronously. Otherwise each caller gets
// its own single-shot connection to secretsLoaded, bound to context. Only the first such call
// starts loadSecrets; later ones just wait on the same signal.
void VandrelApp::whenSecretsLoaded(QObject* context, std::function<void()> ready) {
    if (store_->secretsLoaded()) {
        ready();
        return;
    }
    connect(this, &VandrelApp::secretsLoaded, context, std::move(ready), Qt::SingleShotConnection);
    if (secretsRequested_) return;
    secretsRequested_ = true;
    store_->loadSecrets().then(this, [this] { emit secretsLoaded(); });
}

MainWindow* VandrelApp::newWindow() {
    auto* window = new MainWindow(*this);
    windows_.append(window);
    connect(window, &QObject::destroyed, this, [this] {
        // Every null QPointer is dropped, not only the one for this window.
        windows_.removeIf([](const QPointer<MainWindow>& w) { return w.isNull(); });
    });
    // Files from outside wait until a window has restored its selection (and so, maybe,
    // shown a folder to upload into).
    connect(window->content(), &ContentView::started, this,
            [this] { delegate_->setReady(*transfers_); });
    window->show();
    if (!interruptedRestored_) {
        // Their clients need the accounts' secrets: once the keyring has answered.
        interruptedRestored_ = true;
        // Only the first window ever opened triggers this.
        whenSecretsLoaded(this, [this] { transfers_->restoreInterrupted(); });
    }
    emit windowOpened(window);
    return window;
}

QList<MainWindow*> VandrelApp::windows() const {
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : windows_) {
        if (window) open.append(window);
    }
    return open;
}

bool VandrelApp::isLastWindow(const MainWindow* window) const {
    for (MainWindow* other : windows()) {
        if (other != window && other->isVisible()) return false;
    }
    return true;
}

// Example: windows A, B, C opened in that order; with B active, B is returned; with none active,
// C, the last opened.
MainWindow* VandrelApp::frontWindow() const {
    const QList<MainWindow*> open = windows();
    for (MainWindow* window : open) {
        if (window->isActiveWindow()) return window;
    }
    return open.isEmpty() ? nullptr : open.last();
}

void VandrelApp::activate() {
    MainWindow* window = frontWindow();
    // showNormal also brings back a minimized or maximized window before it is raised and
    // activated.
    if (!window) window = newWindow();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void VandrelApp::openFiles(const QStringList& files) {
    delegate_->open(files);
}

void VandrelApp::uploadHandedOver(const QStringList& files, const FolderRef& folder) {
    // The first window whose browser view shows exactly this account, bucket and prefix takes the
    // files. qobject_cast skips windows whose detail pane holds something other than a
    // BrowserView.
    for (MainWindow* window : windows()) {
        auto* view = qobject_cast<BrowserView*>(window->content()->detail()->browser());
        if (!view) continue;
        const BrowserModel& model = view->model();
        if (FolderRef{model.accountID(), model.bucket(), model.prefix()} == folder) {
            view->upload(files);
            return;
        }
    }
    // No browser shows it any more: the service alone says what exists there.
    std::optional<kestovar::R2Client> client;
    // Until the keyring has answered, no client is passed and uploadAsking gets nullopt.
    if (store_->secretsLoaded()) client = store_->client(folder.accountID);
    uploadAsking(this, frontWindow(), *transfers_,
                 UploadRequest{files, folder, std::nullopt, client, {}},
                 [this](std::exception_ptr error) {
                     // The alert goes to whichever window is in front when the error arrives, not
                     // when the upload began.
                     showErrorAlert(frontWindow(), AccountStore::describe(error));
                 });
}

void VandrelApp::requestQuit(QWidget* from) {
    // With no active transfers it quits without asking.
    if (transfers_->activeCount() > 0) {
        confirmQuit(from);
        return;
    }
    quitNow();
}

void VandrelApp::confirmQuit(QWidget* from) {
    // A second request while the question is open raises it instead of opening another.
    if (quitQuestion_) {
        quitQuestion_->raise();
        return;
    }
    // The count is read once, when the question opens; the text is not updated if transfers end
    // meanwhile.
    const int running = transfers_->activeCount();
    quitQuestion_ = confirmDestructive(
        from, QStringLiteral("quitConfirmation"), tr("Quit Vandrel?"),
        tr("%n transfers are still running. Quitting stops them.", nullptr, running), tr("Quit"),
        [this] { quitNow(); });
}

void VandrelApp::quitNow() {
    // Each window is marked as confirmed before it is asked to close, then the event loop is told
    // to quit.
    for (MainWindow* window : windows()) {
        window->setClosingConfirmed(true);
        window->close();
    }
    QCoreApplication::quit();
}

void VandrelApp::setSettingsOpener(std::function<void(QWidget*)> opener) {
    settingsOpener_ = std::move(opener);
    // Windows already open get their settings action enabled or disabled to match; an empty opener
    // disables it.
    for (MainWindow* window : windows())
        window->actions().settings->setEnabled(hasSettings());
}

void VandrelApp::showSettings(QWidget* from) {
    if (settingsOpener_) settingsOpener_(from);
}

}  // namespace vandrel

// The application object: the long-lived objects every window shares, created in this order
// — the Updater, the preference defaults, the AccountStore, the TransferCenter, then the
// stored appearance and the translation for the stored language — and the main windows.
//
// Closing the last main window quits, after asking while transfers run. Files handed over
// from outside go through the AppDelegate. Lives on the GUI thread for the whole process;
// needs a QApplication.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "transfers/folder_ref.hpp"

class QWidget;

namespace vandrel {

class AccountStore;
class AppDelegate;
class InstanceServer;
class MainWindow;
class TransferCenter;
class Updater;

class VandrelApp : public QObject {
    Q_OBJECT

public:
    VandrelApp();
    ~VandrelApp() override;

    AccountStore& store() const { return *store_; }
    TransferCenter& transfers() const { return *transfers_; }
    Updater& updater() const { return *updater_; }
    AppDelegate& delegate() const { return *delegate_; }

    // Listens for later launches (see InstanceServer): takes the lock and the socket. False
    // when another instance holds them, or when there is no safe place for them.
    bool listenForLaunches();
    // Hears later launches through `server`, which listens already.
    void listenForLaunches(std::unique_ptr<InstanceServer> server);
    InstanceServer* instanceServer() const { return server_; }

    // Runs `ready` on the GUI thread once the store has read the keyring, with `context` (a
    // destroyed context drops it). The first call starts that read, off the GUI thread; it is
    // made once for the whole process, however many windows open.
    void whenSecretsLoaded(QObject* context, std::function<void()> ready);

    // Opens and shows a new main window at its default size.
    MainWindow* newWindow();
    // The open main windows, oldest first.
    QList<MainWindow*> windows() const;
    bool isLastWindow(const MainWindow* window) const;
    // The active main window, else the most recently opened one; null when none is open.
    MainWindow* frontWindow() const;
    // Raises the front window, opening one when none is open.
    void activate();

    // Files from outside: uploaded into the folder shown last (see AppDelegate).
    void openFiles(const QStringList& files);

    // Quits, asking first on `from` while transfers run.
    void requestQuit(QWidget* from);
    // Asks whether to quit although transfers run; quits when confirmed.
    void confirmQuit(QWidget* from);

    // The settings window is opened through this, once there is one.
    void setSettingsOpener(std::function<void(QWidget*)> opener);
    bool hasSettings() const { return bool(settingsOpener_); }
    void showSettings(QWidget* from);

signals:
    void windowOpened(MainWindow* window);
    // The store's read of the keyring has ended (see whenSecretsLoaded).
    void secretsLoaded();

private:
    void quitNow();
    // Uploads files handed over from outside into `folder`, through the browser that shows
    // it, so that objects there are never replaced without asking.
    void uploadHandedOver(const QStringList& files, const FolderRef& folder);

    std::unique_ptr<Updater> updater_;
    std::unique_ptr<AccountStore> store_;
    std::unique_ptr<TransferCenter> transfers_;
    AppDelegate* delegate_;
    InstanceServer* server_ = nullptr;
    QList<QPointer<MainWindow>> windows_;
    QPointer<QWidget> quitQuestion_;
    std::function<void(QWidget*)> settingsOpener_;
    bool secretsRequested_ = false;
    // The transfers an earlier run left unfinished are shown once, with the first window.
    bool interruptedRestored_ = false;
};

}  // namespace vandrel

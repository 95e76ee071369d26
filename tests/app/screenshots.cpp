// Renders the main window's states to PNG files for scripts/screenshots: offscreen, against
// the local S3 peer with its demo data and the private keyring of with_keyring.sh.
//
//   vandrel_screenshots OUT_DIR light|dark en|zh-Hans
//
// Dialogs are drawn onto their window as they appear on screen: centred below the toolbar.
#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "browser/browser_view.hpp"
#include "peer.hpp"
#include "screenshot_browser.hpp"
#include "screenshot_form.hpp"
#include "screenshot_preview.hpp"
#include "screenshot_search.hpp"
#include "screenshot_transfers.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/settings_window.hpp"
#include "shell/bucket_dialogs.hpp"
#include "shell/content_view.hpp"
#include "shell/main_window.hpp"
#include "shell/sidebar.hpp"
#include "shell/transfers_popover.hpp"
#include "shell/vandrel_app.hpp"
#include "transfers/download_item.hpp"
#include "transfers/transfer_center.hpp"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Set once in main from the first argument; every PNG that save writes lands in this directory.
QString outDir;
// Counts each file that could not be written and each state that never appeared; main exits with 1
// when it is not zero, yet the run goes on so the later states are still rendered.
int failures = 0;

// Spins the event loop through QTest::qWaitFor until `done` holds or the time runs out, and
// returns whether it held. Callers that must tell a timeout apart check the result; others use it
// only as a bounded pause.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

// A failed write is reported and counted but does not stop the run. Each written path is printed
// on its own line of standard output.
void save(const QImage& image, const QString& name) {
    const QString path = QDir(outDir).filePath(name + ".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Lets layouts, spinners and pending paints settle.
void settle(int milliseconds = 150) {
    QTest::qWait(milliseconds);
}

// Settles first, so the grab sees finished layouts rather than a half-painted frame.
QImage grabWindow(QWidget* window) {
    settle();
    return window->grab().toImage();
}

// `window` with `top` drawn where it would sit: centred below the toolbar (a dialog) or at
// its own position (a popover).
QImage compose(QWidget* window, QWidget* top, bool atOwnPosition = false) {
    settle();
    QImage base = window->grab().toImage();
    const QImage over = top->grab().toImage();
    QPoint at;
    if (atOwnPosition) {
        // The difference of the two global top-left corners is where `top` sits inside `window`: a
        // popover at global (300, 200) over a window at (100, 50) is drawn at (200, 150).
        at = top->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    } else {
        auto* toolbar = window->findChild<QToolBar*>();
        // QRect::bottom is the last row inside the toolbar, so +1 starts just below it; without a
        // toolbar the dialog starts 40 pixels down.
        const int y = toolbar ? toolbar->geometry().bottom() + 1 : 40;
        // Centred horizontally: a 400-pixel dialog on a 1000-pixel window starts at x = 300.
        at = QPoint((base.width() - over.width()) / 2, y);
    }
    QPainter painter(&base);
    // A faint black veil over the whole window sets the dialog apart from it.
    painter.fillRect(base.rect(), QColor(0, 0, 0, 40));
    // Four rectangles with spreads 8, 6, 4 and 2, each with alpha 10, stack into a shadow that
    // darkens towards the dialog; the vertical spread is half the horizontal, so the widest
    // reaches 8 pixels sideways and 4 above and below.
    for (int spread = 8; spread > 0; spread -= 2) {
        painter.fillRect(QRect(at, over.size()).adjusted(-spread, -spread / 2, spread, spread),
                         QColor(0, 0, 0, 10));
    }
    painter.drawImage(at, over);
    painter.setPen(QColor(0, 0, 0, 60));
    // The rectangle is shrunk by one so the outline falls on the pasted image's last column and
    // row, not one pixel outside it.
    painter.drawRect(QRect(at, over.size()).adjusted(0, 0, -1, -1));
    return base;
}

// Polls by object name until a visible widget of type T is found; when several are visible, the
// last in findChildren order wins. On timeout it reports, counts a failure and returns null, so
// callers must check the result.
template <typename T>
T* waitForChild(QWidget* root, const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
        for (T* candidate : root->findChildren<T*>(name)) {
            if (candidate->isVisible()) found = candidate;
        }
        return found != nullptr;
    });
    if (!found) {
        std::fprintf(stderr, "screenshots: %s did not appear\n", qPrintable(name));
        ++failures;
    }
    return found;
}

// Stores the account with its secret through a fresh AccountStore, then resets the keychain cache.
// The returned id is the one Account::make gave, used by the scenes to address the account.
QUuid addAccount(const QString& name, const std::string& keyID, const std::string& secret,
                 const QStringList& pinned, const QString& accountID) {
    Account account = Account::make();
    account.name = name;
    account.accountID = accountID;
    account.accessKeyID = QString::fromStdString(keyID);
    account.pinnedBuckets = pinned;
    AccountStore writer;
    writer.save(account, QString::fromStdString(secret));
    Keychain::resetCache();
    return account.id;
}

// Runs before demoAccounts stores any account. The VandrelApp lives only in this scope, so the
// next scene starts a new application.
void firstLaunch() {
    VandrelApp app;
    MainWindow* window = app.newWindow();
    waitUntil([&] { return window->content()->hasStarted(); });
    save(grabWindow(window), "01-first-launch");
    shootAccountForm(*window->content(), [&](const QString& name, QWidget* dialog) {
        save(compose(window, dialog), name);
    });
}

// Every tab of the settings window, opened through the window's Settings… action.
void settingsTabs(MainWindow* window) {
    // The settings window is found among the top-level widgets, not as a child of the main window.
    window->actions().settings->trigger();
    SettingsWindow* settings = nullptr;
    waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<SettingsWindow*>(top); found && found->isVisible())
                settings = found;
        }
        return settings != nullptr;
    });
    if (!settings) {
        std::fprintf(stderr, "screenshots: the settings window did not open\n");
        ++failures;
        return;
    }
    // Each pane is paired with the file it is saved to, in the order the files are written.
    const struct {
        SettingsWindow::Pane pane;
        const char* name;
    } tabs[] = {
        {SettingsWindow::Pane::general, "20-settings-general"},
        {SettingsWindow::Pane::transfers, "21-settings-transfers"},
        {SettingsWindow::Pane::accounts, "22-settings-accounts"},
        {SettingsWindow::Pane::about, "23-settings-about"},
    };
    for (const auto& tab : tabs) {
        settings->setPane(tab.pane);
        save(grabWindow(settings), tab.name);
    }
    // Switching back to General before closing means the next opening does not start on About,
    // since the window reopens on its last pane.
    settings->setPane(SettingsWindow::Pane::general);
    settings->close();
}

// A window while the keyring's first read waits: the keyring daemon is stopped meanwhile.
void keyringWait() {
    // The PID of whatever owns the freedesktop secrets service on the session bus; with no bus or
    // no owner it is 0 and there is nothing to pause.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const uint pid = bus ? bus->servicePid(QStringLiteral("org.freedesktop.secrets")).value() : 0;
    if (pid == 0) {
        std::fprintf(stderr, "screenshots: no keyring to hold\n");
        ++failures;
        return;
    }
    // With the cache reset and the daemon frozen by SIGSTOP, the new application's first keyring
    // read cannot answer, which keeps its window in the wait state long enough to grab.
    Keychain::resetCache();
    ::kill(pid_t(pid), SIGSTOP);
    {
        VandrelApp app;
        MainWindow* window = app.newWindow();
        if (waitForChild<QWidget>(window, "keyringWaitState"))
            save(grabWindow(window), "15-keyring-wait");
        ::kill(pid_t(pid), SIGCONT);
        // The daemon was resumed with SIGCONT just above; waiting for the start to finish keeps
        // the application from being torn down mid-read.
        waitUntil([&] { return window->content()->hasStarted(); });
    }
    Keychain::resetCache();
}

void demoAccounts() {
    // Three accounts: Demo and Team with working keys, Archive with an empty secret. Only Demo's
    // id is used later; the others matter as rows in the sidebar.
    const QUuid demo = addAccount("Demo", peer().keyID, peer().secret, {}, "demo");
    const QUuid team = addAccount("Team (scoped token)", peer().scopedKeyID, peer().scopedSecret,
                                  {"team-alpha"}, "team");
    const QUuid archive =
        addAccount("Archive", peer().keyID, "", {"old-photos", "old-videos"}, "archive");
    (void)team;
    (void)archive;
    keyringWait();

    VandrelApp app;
    MainWindow* window = app.newWindow();
    ContentView* content = window->content();
    // The moment the window has started, every bucket list is loading.
    QImage loading;
    // Connected before the window can emit started. The zero-length timer defers the grab until
    // control returns to the event loop, the moment the comment above describes.
    QObject::connect(content, &ContentView::started, content, [&] {
        // Right after start() has asked for every list, before any has answered.
        QTimer::singleShot(0, content, [&] { loading = window->grab().toImage(); });
    });
    // Both must hold: the window has started and the deferred grab has run.
    waitUntil([&] { return content->hasStarted() && !loading.isNull(); });
    save(loading, "02-sidebar-loading");
    bool loaded = false;
    QObject::connect(content, &ContentView::bucketsLoaded, content, [&] { loaded = true; });
    waitUntil([&] { return loaded; });
    // Selecting a bucket and settling 600 ms gives its listing time to fill in before the loaded
    // shot.
    content->setSelection(BucketRef{demo, "photos"});
    settle(600);
    save(grabWindow(window), "03-sidebar-loaded");

    // A second window waits meanwhile for a listing that times out after a minute.
    MainWindow* silent = app.newWindow();
    // Same size as the main window, so its timed-out shot matches the others.
    silent->resize(window->size());
    waitUntil([&] { return silent->content()->hasStarted(); });
    // A null view is counted as a failure; the timed-out shots near the end are then skipped.
    BrowserView* silentView = startSilentListing(*silent->content(), demo);
    if (!silentView) ++failures;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "screenshots: window not active\n");

    Sidebar* sidebar = content->sidebar();
    // The first argument picks creating a bucket (true) or adding one by name (false), the two
    // dialogs saved as 04 and 05.
    sidebar->askBucketName(true, demo);
    if (auto* dialog = waitForChild<BucketNameDialog>(window, "bucketNameDialog")) {
        dialog->field()->setText("new-bucket");
        save(compose(window, dialog), "04-create-bucket");
        dialog->reject();
    }
    sidebar->askBucketName(false, demo);
    if (auto* dialog = waitForChild<BucketNameDialog>(window, "bucketNameDialog")) {
        save(compose(window, dialog), "05-add-bucket-by-name");
        dialog->reject();
    }
    sidebar->askPublicDomain(BucketRef{demo, "website-assets"});
    if (auto* dialog = waitForChild<PublicDomainDialog>(window, "publicDomainDialog")) {
        save(compose(window, dialog), "06-public-domain");
        dialog->reject();
    }
    sidebar->askDeleteBucket(BucketRef{demo, "backups"});
    if (auto* box = waitForChild<QMessageBox>(window, "deleteBucketConfirmation")) {
        save(compose(window, box), "07-delete-bucket");
        box->reject();
    }
    sidebar->askRemoveAccount(demo);
    if (auto* box = waitForChild<QMessageBox>(window, "removeAccountConfirmation")) {
        save(compose(window, box), "08-remove-account");
        box->reject();
    }
    // Submitting an invalid name is what brings up the error alert shot as 09.
    sidebar->submitBucketName(true, demo, "Not_A_Bucket");
    if (auto* box = waitForChild<QMessageBox>(window, "errorAlert")) {
        save(compose(window, box), "09-error-alert");
        box->close();
    }
    QMenu* menu = sidebar->accountMenu(demo);
    // The menu is placed at (200, 120) in window coordinates, and compose draws it at its own
    // position.
    menu->popup(window->mapToGlobal(QPoint(200, 120)));
    if (waitUntil([&] { return menu->isVisible(); })) {
        save(compose(window, menu, true), "10-account-menu");
        menu->hide();
    }

    // The transfers popover: empty, then with a finished upload and download, a failed
    // download, a running upload (held by the peer) and one waiting for a slot.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "screenshots: window not active\n");
    TransfersPopover* popover = window->transfersPopover();
    popover->openByItself();
    if (waitUntil([&] { return popover->isOpen(); })) {
        save(compose(window, popover, true), "14-transfers-empty");
        popover->hide();
    }
    TransferCenter& transfers = app.transfers();
    QTemporaryDir files;
    // Writes a file of `size` bytes of 'x' into the temporary directory and returns its path.
    const auto write = [&](const QString& name, qsizetype size) {
        QFile file(files.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'x'));
        return file.fileName();
    };
    // Waits until no transfer is active.
    const auto ended = [&] { return waitUntil([&] { return transfers.activeCount() == 0; }); };
    // Queued once the future is ready (files are examined off the GUI thread).
    QFuture<QList<Transfer*>> report =
        transfers.upload({write("Quarterly report 2024 (final, reviewed by finance).pdf", 284'000)},
                         demo, "photos", "");
    waitUntil([&] { return report.isFinished(); });
    ended();
    // The first item is the report just uploaded, saved under a shorter name; the second names an
    // object that was never uploaded, which gives the failed download.
    transfers.download({DownloadItem{"Quarterly report 2024 (final, reviewed by finance).pdf",
                                     284'000, "Quarterly report 2024 (final).pdf"},
                        DownloadItem{"missing/holiday-2019.jpg", 0, "holiday-2019.jpg"}},
                       demo, "photos", files.filePath("downloads"));
    ended();
    // One slot at a time: of the two uploads below, one runs and the other waits.
    Preferences::setValue(PreferenceKey::maxTransfers, 1);
    // The peer stalls the first matching PUT under /photos/, so the running upload stays running
    // while the screenshot is taken.
    peerControl("POST", "/faults",
                R"({"method":"PUT","path":"/photos/","action":"stall","count":1})");
    transfers.upload({write("holiday.jpg", 3'400'000), write("notes.txt", 1'200)}, demo, "photos",
                     "");
    // Both uploads count as active, the stalled one and the one waiting for a slot.
    waitUntil([&] { return transfers.activeCount() == 2; });
    // An offscreen window is not always made active; then open it the way it opens by itself.
    if (!waitUntil([&] { return popover->isOpen(); }, 5000)) popover->openByItself();
    if (waitUntil([&] { return popover->isOpen(); })) {
        settle(600);  // the list's coalesced updates
        save(compose(window, popover, true), "11-transfers-popover");
        popover->hide();
    } else {
        std::fprintf(stderr, "screenshots: the transfers popover did not open\n");
        ++failures;
    }
    // A copy is iterated, so cancels that change transfers() do not disturb the loop.
    for (Transfer* transfer : QList<Transfer*>(transfers.transfers()))
        transfers.cancel(transfer);
    ended();
    // Removes the stall so the later scenes get normal answers from the peer.
    peerControl("DELETE", "/faults");

    settingsTabs(window);

    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "screenshots: window not active\n");
    // A null `top` means the window alone.
    shootBrowser(*content, demo, [&](const QString& name, QWidget* top, bool atOwnPosition) {
        save(top ? compose(window, top, atOwnPosition) : grabWindow(window), name);
    });
    shootSearch(*content, demo, [&](const QString& name) { save(grabWindow(window), name); });
    shootPreview(*content, demo, [&](const QString& name, QWidget* top) {
        save(top ? compose(window, top) : grabWindow(window), name);
    });
    // Only reached when the silent listing started; its faults are cleared afterwards.
    if (silentView) {
        shootTimedOutFolder(silentView,
                            [&](const QString& name) { save(grabWindow(silent), name); });
        peerControl("DELETE", "/faults");
    }
    silent->close();
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller already chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    // Set before the QApplication exists, so anything that reads the configuration home uses this
    // temporary directory, which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    // arguments() includes the program name, so four entries means exactly three arguments.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: vandrel_screenshots OUT_DIR light|dark en|zh-Hans\n");
        return 2;
    }
    outDir = args[1];
    QDir().mkpath(outDir);
    // A fixed font, so the renders do not depend on the host's default font.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    peer();
    // Preferences start empty; then appearance and language come from the command line.
    Preferences::store()->clear();
    Preferences::setValue(PreferenceKey::appearance, args[2]);
    Preferences::setValue(PreferenceKey::appleLanguages, QStringList{args[3]});

    // The order matters: the first launch runs with no accounts, demoAccounts stores them, and the
    // restart scene relies on the "Demo" account stored before it.
    firstLaunch();
    demoAccounts();
    if (!shootTransfersAfterRestart([](const QString& name, QWidget* window, QWidget* top) {
            save(top ? compose(window, top, true) : grabWindow(window), name);
        })) {
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

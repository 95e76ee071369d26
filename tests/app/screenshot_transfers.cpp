/*
 * Stages what an earlier run would leave behind: two uploads left unfinished on the peer and a
 * partial download, all recorded in the unfinished-transfers store. It then starts a VandrelApp
 * and shoots the transfers popover listing them and the settings window's transfer pane with speed
 * limits on. Before the app starts, a failure returns false at once. Once the app runs, a failed
 * step sets the result to false and the rest still run. The app lives in its own scope and is
 * destroyed only after every interrupted transfer has been removed.
 */
#include "screenshot_transfers.hpp"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <memory>

#include "accounts/account_store.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/settings_window.hpp"
#include "shell/main_window.hpp"
#include "shell/main_window_actions.hpp"
#include "shell/transfers_popover.hpp"
#include "shell/vandrel_app.hpp"
#include "transfers/interrupted_transfers.hpp"
#include "transfers/transfer_center.hpp"
#include "unfinished_upload.hpp"

namespace vandrel::testing {

namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

bool fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
    return false;
}

}  // namespace

bool shootTransfersAfterRestart(
    const std::function<void(const QString& name, QWidget* window, QWidget* top)>& shoot) {
    QUuid demo;
    {
        // The store is read in a scope of its own, only for the id of the account named Demo; the
        // last such account wins.
        const AccountStore stored;
        for (const Account& account : stored.accounts()) {
            if (account.name == QLatin1String("Demo")) demo = account.id;
        }
    }
    if (demo.isNull()) return fail("no Demo account for the interrupted transfers");

    // What the earlier run left: two uploads with some parts on the service, one download
    // with part of the object in its temporary file.
    QTemporaryDir files;
    // Writes `size` bytes of 'x' into the temporary folder and returns the path. The QFile closes
    // when the lambda ends, so the data is written before the path is used.
    const auto write = [&](const QString& name, qsizetype size) {
        QFile file(files.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'x'));
        return file.fileName().toStdString();
    };
    // The current Unix time in seconds minus 3600.
    const std::int64_t anHourAgo = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() -
                                   3600;
    const std::string owner = Account::transferOwner(demo);
    kestovar::R2Client client = peerClient();
    // The client uses the same transfer options as the app.
    client.options = Preferences::transferOptions();
    const auto unfinished = std::make_shared<kestovar::UnfinishedTransfers>(
        kestovar::UnfinishedTransfers::defaultPath());
    // Leaving an upload on the peer can throw; the message is printed and the function returns
    // false.
    try {
        unfinished->put(leaveUpload(client, owner, "photos", "videos/Holiday video 2024.mov",
                                    write("Holiday video 2024.mov", 20 * 1024 * 1024), 2,
                                    anHourAgo));
        unfinished->put(leaveUpload(client, owner, "photos", "backups/site-backup-2024-06.tar",
                                    write("site-backup-2024-06.tar", 20 * 1024 * 1024), 1,
                                    anHourAgo));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshots: %s\n", e.what());
        return false;
    }
    kestovar::UnfinishedDownload download;
    download.account = owner;
    download.bucket = "photos";
    download.key = "datasets/survey-2024.zip";
    download.destination = files.filePath("survey-2024.zip").toStdString();
    download.temporary = write(".vandrel-survey.part", 16);
    download.etag = "\"0123456789abcdef0123456789abcdef-480\"";
    download.total = 4'000'000'000;
    // Records 1'200'000'000 bytes from offset 0 as already fetched, out of a total of
    // 4'000'000'000.
    download.done = {{0, 1'200'000'000}};
    download.started = anHourAgo;
    unfinished->put(download);

    bool ok = true;
    {
        VandrelApp app;
        MainWindow* window = app.newWindow();
        TransferCenter& transfers = app.transfers();
        // They are found once the keyring has answered; the popover opens by itself then.
        if (!waitUntil([&] { return transfers.interruptedCount() == 3; })) {
            ok = fail("the interrupted transfers did not show");
        }
        TransfersPopover* popover = window->transfersPopover();
        // If the popover has not opened by itself within 3 s, it is opened directly.
        if (!waitUntil([&] { return popover->isOpen(); }, 3000)) popover->openByItself();
        if (waitUntil([&] { return popover->isOpen(); })) {
            QTest::qWait(600);  // the list's coalesced updates
            shoot(QStringLiteral("16-transfers-interrupted"), window, popover);
            popover->hide();
        } else {
            ok = fail("the transfers popover did not open");
        }

        // The limits are set before the settings window opens, so its transfer pane shows them.
        // They are switched off again after the shot.
        Preferences::setValue(PreferenceKey::limitUploadSpeed, true);
        Preferences::setValue(PreferenceKey::uploadSpeedLimit, 5);
        Preferences::setValue(PreferenceKey::limitDownloadSpeed, true);
        Preferences::setValue(PreferenceKey::downloadSpeedLimit, 40);
        window->actions().settings->trigger();
        SettingsWindow* settings = nullptr;
        // The settings window is looked for among the visible top-level widgets.
        waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<SettingsWindow*>(top); found && found->isVisible())
                    settings = found;
            }
            return settings != nullptr;
        });
        if (settings) {
            settings->setPane(SettingsWindow::Pane::transfers);
            shoot(QStringLiteral("24-settings-transfer-limits"), settings, nullptr);
            settings->setPane(SettingsWindow::Pane::general);
            settings->close();
        } else {
            ok = fail("the settings window did not open");
        }
        Preferences::setValue(PreferenceKey::limitUploadSpeed, false);
        Preferences::setValue(PreferenceKey::limitDownloadSpeed, false);

        // Removing them aborts the uploads on the peer and deletes the temporary file.
        for (Transfer* transfer : QList<Transfer*>(transfers.transfers())) {
            QFuture<void> removed = transfers.removeInterrupted(transfer);
            // Each removal is awaited before the next one and before the app is destroyed.
            waitUntil([&] { return removed.isFinished(); });
        }
    }
    return ok;
}

}  // namespace vandrel::testing

// Files handed over from outside (a second launch, the first launch's arguments) and the
// transfers popover that opens when transfers are queued.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>

#include "accounts/account_store.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shell/app_delegate.hpp"
#include "shell/bucket_dialogs.hpp"
#include "shell/content_view.hpp"
#include "shell/instance_channel.hpp"
#include "shell/main_window.hpp"
#include "shell/sidebar.hpp"
#include "shell/sidebar_model.hpp"
#include "shell/transfers_button.hpp"
#include "shell/transfers_popover.hpp"
#include "shell/vandrel_app.hpp"
#include "transfers/transfer_center.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

// Adds a temporary folder for files handed to launches, plus helpers that run a second launch and
// list the finished uploads.
class LaunchTest : public WindowFixture {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes = "hello") {
        // Files go into the temporary folder; the default content "hello" is five bytes, the size
        // checked on the peer later.
        const QString path = folder.filePath(name);
        QFile file(path);
        // A failed open is only reported, and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs `vandrel FILES` as a second launch; its exit code.
    int secondLaunch(const QStringList& files) {
        QProcess process;
        // VANDREL_BINARY names the application to run as a separate process.
        process.start(QStringLiteral(VANDREL_BINARY), files);
        EXPECT_TRUE(process.waitForStarted());
        // This thread's event loop must answer the launch.
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20'000);
        // A launch still running after 20 000 ms is killed and reported as -1.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        // A crashed launch also gives -1, so 0 means a normal exit with code 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Uploads `keys` of the peer's bucket from the transfer list, once ended.
    QStringList finishedUploads() {
        QStringList keys;
        for (Transfer* transfer : transfers().transfers()) {
            // Only transfers in the finished state are listed, so queued and failed ones never
            // match the expected keys.
            if (transfer->state().kind() == TransferState::Kind::finished)
                keys.append(transfer->key());
        }
        return keys;
    }

    QTemporaryDir folder;
};

TEST_F(LaunchTest, SecondLaunchHandsItsFileToTheRunningInstance) {
    const Account account = storeAccount("Work");
    const QString bucket = QString::fromStdString(makeBucket(peerClient(), "win-launch"));
    // An empty object named "inbox/" gives the bucket a folder to restore.
    peerClient().putObject(bucket.toStdString(), "inbox/", "", std::nullopt);
    // lastPrefixes maps the bucket's "account/bucket" text to "inbox/", so the restored browser
    // opens that folder and it becomes the transfers' current folder.
    Preferences::setValue(PreferenceKey::lastPrefixes,
                          QVariantMap{{account.idText() + "/" + bucket, "inbox/"}});
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + bucket);
    open();
    // true means this process now takes the launches, so the second launch below talks to it.
    ASSERT_TRUE(app->listenForLaunches());
    ASSERT_EQ(transfers().currentFolder(), (FolderRef{account.id, bucket, "inbox/"}));

    const QString file = writeFile("note.txt");
    EXPECT_EQ(secondLaunch({file}), 0);
    // The file lands in the current folder, under the key "inbox/note.txt".
    ASSERT_TRUE(waitUntil([&] { return finishedUploads() == QStringList{"inbox/note.txt"}; }));
    // Five bytes: the "hello" written by writeFile.
    EXPECT_EQ(peerClient().headObject(bucket.toStdString(), "inbox/note.txt").size, 5);

    // A launch without files only raises the window; non-file URLs are dropped.
    EXPECT_EQ(secondLaunch({"https://example.com/x"}), 0);
    // 200 ms leaves time for a wrongly started transfer to show up; the count stays at the one
    // earlier upload.
    QTest::qWait(200);
    EXPECT_EQ(transfers().transfers().size(), 1);
}

// No lastBucket is stored, so there is no current folder to upload into.
TEST_F(LaunchTest, SecondLaunchWithoutAnOpenBucketSaysOpenABucketFirst) {
    storeAccount("Work");
    open();
    ASSERT_TRUE(app->listenForLaunches());
    EXPECT_EQ(secondLaunch({writeFile("note.txt")}), 0);
    QMessageBox* alert = waitFor<QMessageBox>("openBucketFirstAlert");
    ASSERT_NE(alert, nullptr);
    // The file is refused with this alert and nothing is queued.
    EXPECT_EQ(alert->text(), "Open a bucket first");
    EXPECT_TRUE(transfers().transfers().isEmpty());
}

TEST_F(LaunchTest, FilesOfTheFirstLaunchWaitForTheRestoredSelection) {
    const Account account = storeAccount("Work");
    const QString bucket = QString::fromStdString(makeBucket(peerClient(), "win-first"));
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + bucket);
    // The app is created without a window, so nothing is selected when the first launch's files
    // arrive.
    app = std::make_unique<VandrelApp>();
    const QString file = writeFile("first.txt");
    app->openFiles({file});
    // The file waits in the delegate's pending list and no transfer starts yet.
    EXPECT_EQ(app->delegate().pending().size(), 1);
    EXPECT_TRUE(transfers().transfers().isEmpty());

    // The new window restores lastBucket, and the pending file is uploaded to the bucket's root,
    // as "first.txt", after which the list is empty.
    window = app->newWindow();
    ASSERT_TRUE(waitUntil([&] { return finishedUploads() == QStringList{"first.txt"}; }));
    EXPECT_TRUE(app->delegate().pending().isEmpty());
}

TEST_F(LaunchTest, SecondLaunchAgainstAFrozenInstanceEndsWithAMessage) {
    const Account account = storeAccount("Work");
    const QString bucket = QString::fromStdString(makeBucket(peerClient(), "win-frozen"));
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + bucket);
    open();
    ASSERT_TRUE(app->listenForLaunches());

    // This thread is the first instance; blocking it in waitForFinished freezes it while the
    // second launch runs.
    QProcess process;
    process.start(QStringLiteral(VANDREL_BINARY), {writeFile("late.txt")});
    ASSERT_TRUE(process.waitForStarted());
    // waitForFinished blocks without running this thread's event loop, so the instance in this
    // process cannot answer during those 20 000 ms.
    ASSERT_TRUE(process.waitForFinished(20'000)) << "the second launch waits for good";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The unanswered launch exits normally with code 1 and explains why on standard error.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("Vandrel is running but does not answer"));

    // Awake again, the instance gets nothing it would upload: the launch sent no files.
    QTest::qWait(500);
    EXPECT_TRUE(transfers().transfers().isEmpty());
    EXPECT_EQ(app->windows().size(), 1);
    EXPECT_TRUE(app->instanceServer()->isListening());
}

TEST_F(LaunchTest, LockOfACrashedInstanceIsTakenOver) {
    storeAccount("Work");
    QProcess first;
    // The first instance is a separate process, which holds the lock and the socket.
    first.start(QStringLiteral(VANDREL_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = InstanceServer::lockPath();
    const QString socket = InstanceServer::socketPath();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(lock) && QFileInfo::exists(socket); }));

    // While it lives this process never becomes a second instance.
    open();
    // While that process lives, this one does not take over launches.
    EXPECT_FALSE(app->listenForLaunches());

    // Killing the process leaves its lock file and socket behind, as after a crash.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(lock));
    ASSERT_TRUE(QFileInfo::exists(socket));
    InstanceServer server;
    // A new server still claims the channel despite the leftover files.
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening)
        << server.errorString().toStdString();
    QSignalSpy opened(&server, &InstanceServer::opened);
    EXPECT_EQ(secondLaunch({writeFile("after.txt")}), 0);
    ASSERT_EQ(opened.size(), 1);
    // The launch hands over the file's absolute path, one string list per opening.
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList{folder.filePath("after.txt")});
}

TEST_F(LaunchTest, RuntimeFolderMustBeOursAndPrivate) {
    const QString missing = folder.filePath("fresh");
    // An empty string means the folder is accepted; a missing folder is created first.
    EXPECT_EQ(InstanceServer::checkPrivateFolder(missing), "");
    EXPECT_EQ(QFileInfo(missing).permissions() & 0x0FFF, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadUser |
                                                             QFile::WriteUser | QFile::ExeUser);
    // Calling it again on the folder it just made is accepted too.
    EXPECT_EQ(InstanceServer::checkPrivateFolder(missing), "");  // ours already

    struct Case {
        QString path;
        QString problem;
    };
    const QString open = folder.filePath("open");
    ::mkdir(QFile::encodeName(open).constData(), 0700);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString link = folder.filePath("link");
    // The link points at the accepted folder, yet is refused as not a folder.
    QFile::link(missing, link);
    const QString file = writeFile("plain");
    std::vector<Case> cases{
        {open, "Other users may enter the folder " + open + " (mode 755)."},
        {link, link + " is not a folder."},
        {file, file + " is not a folder."},
    };
    // "/" belongs to root, so this case is added only when the tests do not run as root.
    if (geteuid() != 0) cases.push_back({"/", "The folder / belongs to another user."});
    for (const Case& c : cases)
        EXPECT_EQ(InstanceServer::checkPrivateFolder(c.path), c.problem) << c.path.toStdString();
    // A refused folder is left as found.
    EXPECT_EQ(QFileInfo(open).permissions() & QFile::ReadOther, QFile::ReadOther);
}

TEST_F(LaunchTest, ArgumentsBecomeAbsoluteLocalFiles) {
    const QString here = QDir::currentPath();
    // Relative paths are resolved against the working directory and normalised ("sub/../f" gives
    // here/f), the file URL is decoded, and the https URL and the empty argument are dropped.
    EXPECT_EQ(localFilesFromArguments({"a.txt", "/tmp/b c.txt", "file:///tmp/c%20d.txt",
                                       "https://example.com/e", "sub/../f", ""}),
              (QStringList{here + "/a.txt", "/tmp/b c.txt", "/tmp/c d.txt", here + "/f"}));
}

TEST_F(LaunchTest, PopoverOpensByItselfWhenTransfersAreQueued) {
    const Account account = storeAccount("Work");
    const QString bucket = QString::fromStdString(makeBucket(peerClient(), "win-popover"));
    Preferences::setValue(PreferenceKey::lastBucket, account.idText() + "/" + bucket);
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TransfersPopover* popover = window->transfersPopover();
    // The popover starts closed.
    EXPECT_FALSE(popover->isOpen());

    // A stalled upload keeps the count up while we look.
    peerControl("POST", "/faults",
                QString(R"({"method":"PUT","path":"/%1/","action":"stall","count":2})")
                    .arg(bucket)
                    .toStdString());
    transfers().upload({writeFile("one.txt")}, account.id, bucket, "");
    // Queuing the upload opens the popover without any click.
    ASSERT_TRUE(waitUntil([&] { return popover->isOpen(); }, 10'000));
    EXPECT_FALSE(popover->isPopup());  // opened by itself: no grab
    // The button's count follows the transfer center's active count.
    EXPECT_EQ(window->transfersButton()->count(), transfers().activeCount());
    EXPECT_GE(window->transfersButton()->count(), 1);
    EXPECT_TRUE(window->transfersButton()->isChecked());

    // The button closes it; opened by the user it is a popup.
    window->transfersButton()->click();
    EXPECT_FALSE(popover->isOpen());
    window->transfersButton()->click();
    EXPECT_TRUE(popover->isPopup());
    // It has a grip to make it larger; the list takes the room, and the size stays.
    auto* grip = popover->findChild<QWidget*>("transfersPopoverGrip");
    ASSERT_TRUE(grip);
    EXPECT_TRUE(grip->isVisible());
    auto* list = popover->findChild<QWidget*>("transfersList");
    ASSERT_TRUE(list);
    const int listHeight = list->height();
    // The popover grows by 60 by 100, and the list takes at least those 100 extra pixels of
    // height.
    popover->resize(popover->width() + 60, popover->height() + 100);
    QApplication::processEvents();
    EXPECT_GE(list->height(), listHeight + 100);
    const QSize grown = popover->size();
    popover->hide();
    QTest::qWait(300);  // past the guard against the closing click reopening it
    window->transfersButton()->click();
    EXPECT_TRUE(popover->isOpen());
    // Reopened from the button, the popover keeps the size it was given.
    EXPECT_EQ(popover->size(), grown);
    popover->hide();

    // With a dialog open it stays closed.
    sidebar().askBucketName(false, account.id);
    ASSERT_NE(waitFor<BucketNameDialog>("bucketNameDialog"), nullptr);
    transfers().upload({writeFile("two.txt")}, account.id, bucket, "");
    // The second upload is queued, making two active transfers, yet the popover stays closed.
    ASSERT_TRUE(waitUntil([&] { return transfers().activeCount() == 2; }, 10'000));
    QTest::qWait(100);
    EXPECT_FALSE(popover->isOpen());
    // The injected faults are removed from the peer.
    peerControl("DELETE", "/faults");
}

TEST_F(LaunchTest, ClosingTheLastWindowAsksWhileTransfersRun) {
    const Account account = storeAccount("Work");
    const QString bucket = QString::fromStdString(makeBucket(peerClient(), "win-quit"));
    open();
    // New Window shares the store and the transfers; each window has its own selection.
    window->actions().newWindow->trigger();
    ASSERT_EQ(app->windows().size(), 2);
    MainWindow* second = app->windows().last();
    ASSERT_TRUE(waitUntil([&] { return second->content()->hasStarted(); }));
    content().setSelection(BucketRef{account.id, bucket});
    // The selection set in the first window does not appear in the second.
    EXPECT_EQ(second->content()->selection(), std::nullopt);
    // The second window's sidebar shows the same account, from the shared store.
    EXPECT_TRUE(second->content()->sidebar()->model()->headerOf(account.id).isValid());

    peerControl("POST", "/faults",
                QString(R"({"method":"PUT","path":"/%1/","action":"stall","count":1})")
                    .arg(bucket)
                    .toStdString());
    transfers().upload({writeFile("slow.txt")}, account.id, bucket, "");
    ASSERT_TRUE(waitUntil([&] { return transfers().activeCount() == 1; }));
    // The second window's button counts the transfer queued from the first window.
    EXPECT_EQ(second->transfersButton()->count(), 1);

    // Not the last window: it closes without asking.
    const QPointer<MainWindow> closing(second);
    EXPECT_TRUE(second->close());
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }));
    ASSERT_EQ(app->windows().size(), 1);

    // The last one asks first; Cancel keeps it open.
    EXPECT_FALSE(window->close());
    QMessageBox* box = waitFor<QMessageBox>("quitConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Quit Vandrel?");
    // Cancel leaves the window visible and the stalled upload still active.
    answer("quitConfirmation", "quitConfirmationCancel");
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(transfers().activeCount(), 1);
    peerControl("DELETE", "/faults");
}

}  // namespace
}  // namespace vandrel::testing

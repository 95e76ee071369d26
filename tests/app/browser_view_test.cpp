// The browser view against the peer: path bar, links, deleting, downloading, drops, pastes,
// renames onto taken names, failed pages, the selection and the toast.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <cstdio>

#include <sys/stat.h>

#include "browser/breadcrumb_bar.hpp"
#include "browser/browser_sort_filter.hpp"
#include "browser/browser_status_bar.hpp"
#include "browser/browser_table.hpp"
#include "browser/download_names.hpp"
#include "browser/drop_area.hpp"
#include "browser/name_dialog.hpp"
#include "browser/pasted_files.hpp"
#include "browser/toast.hpp"
#include "browser/upload_conflicts.hpp"
#include "browser_view_fixture.hpp"
#include "kestovar/r2_error.hpp"
#include "settings/preference_keys.hpp"
#include "shared/background.hpp"

namespace vandrel::testing {
namespace {

using namespace std::chrono_literals;

// The captions of the buttons in the list's order, so a whole crumb bar compares in one check.
QStringList texts(const QList<QToolButton*>& buttons) {
    QStringList result;
    for (QToolButton* button : buttons)
        result.append(button->text());
    return result;
}

// The titles of a menu's items, separators as "-".
QStringList items(const QMenu* menu) {
    QStringList result;
    for (QAction* action : menu->actions())
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Only the center's uploads, in its order, so other transfer kinds never shift the indexes the
// tests read.
QList<Transfer*> uploadsOf(TransferCenter& center) {
    QList<Transfer*> uploads;
    for (Transfer* transfer : center.transfers()) {
        if (transfer->kind() == Transfer::Kind::upload) uploads.append(transfer);
    }
    return uploads;
}

// At the root there is one crumb, the bucket, in the current folder's weight, and no enclosing
// folder to go to.
TEST_F(BrowserViewTest, ThePathBarShowsTheBucketAndEveryFolderAndOpensThem) {
    put({"a/b/c.txt"});
    openView();
    BreadcrumbBar* bar = view->breadcrumbBar();
    ASSERT_EQ(bar->crumbs().size(), 1);
    EXPECT_EQ(bar->crumbs().first()->text(), QString::fromStdString(bucket));
    EXPECT_EQ(bar->crumbs().first()->font().weight(), QFont::DemiBold);
    EXPECT_FALSE(view->actions().enclosingFolder->isEnabled());
    EXPECT_EQ(view->windowTitle(), QString::fromStdString(bucket));

    // Opening a/b/ directly gives the crumbs bucket, a and b, with a chevron between each pair
    // (two for three crumbs). Only the last crumb is DemiBold, and the single open adds one
    // history step.
    ASSERT_TRUE(listedAfter([&] { view->model().open("a/b/"); }));
    ASSERT_EQ(texts(bar->crumbs()), (QStringList{QString::fromStdString(bucket), "a", "b"}));
    EXPECT_EQ(bar->findChildren<QLabel*>(QRegularExpression("^crumbChevron")).size(), 2);
    EXPECT_EQ(bar->crumbs()[1]->font().weight(), QFont::Normal);
    EXPECT_EQ(bar->crumbs()[2]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(view->windowTitle(), QString::fromStdString(bucket) + " — a/b/");
    EXPECT_EQ(view->model().historyLength(), 1);

    // Clicking crumb 1 opens its prefix a/ and enables Back, and the transfer center's current
    // folder follows the view.
    ASSERT_TRUE(listedAfter([&] { bar->crumbs()[1]->click(); }));
    EXPECT_EQ(view->model().prefix(), "a/");
    EXPECT_TRUE(view->actions().back->isEnabled());
    EXPECT_EQ(transfers->currentFolder(),
              (FolderRef{account, QString::fromStdString(bucket), "a/"}));
    // From a/ the enclosing folder is the root, whose prefix is empty.
    ASSERT_TRUE(listedAfter([&] { view->actions().enclosingFolder->trigger(); }));
    EXPECT_EQ(view->model().prefix(), "");
}

// The prefix a//b/ has the parts a, an empty one and b, so with the bucket there are four crumbs.
// Crumb 2 stands for the empty part, and its tool tip shows its prefix a//.
TEST_F(BrowserViewTest, CrumbsAndEnclosingFolderOpenRealAncestorsOfAPathWithAnEmptyPart) {
    openView("a//b/");
    BreadcrumbBar* bar = view->breadcrumbBar();
    ASSERT_EQ(bar->crumbs().size(), 4);
    EXPECT_EQ(bar->crumbs()[2]->toolTip(), "a//");
    // The enclosing folder strips only the last part b/, giving a// rather than collapsing the
    // doubled slash to a/.
    ASSERT_TRUE(listedAfter([&] { view->actions().enclosingFolder->trigger(); }));
    EXPECT_EQ(view->model().prefix(), "a//");
    ASSERT_TRUE(listedAfter([&] { bar->crumbs()[1]->click(); }));
    EXPECT_EQ(view->model().prefix(), "a/");
}

TEST_F(BrowserViewTest, CopyLinkIsPublicWithADomainAndCopySignedLinkAlwaysSigned) {
    put({"docs/a.txt"});
    // One pass with a public domain and one without. Each pass saves the account again and opens a
    // new view, so the menu reflects that pass's account.
    for (const QString& domain : {QString("https://files.example.com"), QString()}) {
        SCOPED_TRACE(domain.toStdString());
        saveAccount(domain);
        openView("docs/");
        const Entry entry = view->model().entries().first();
        select({entry.key});
        std::unique_ptr<QMenu> menu(view->contextMenu(view->selectedEntries()));
        EXPECT_EQ(items(menu.get()),
                  (QStringList{"Preview", domain.isEmpty() ? "Copy Link" : "Copy Public Link",
                               "Copy Signed Link", "Copy Key", "Rename…", "-", "Download", "-",
                               "Delete…"}));

        QApplication::clipboard()->clear();
        view->actions().copyLink->trigger();
        const QString link = QApplication::clipboard()->text();
        // Without a domain Copy Link signs the URL, and its expiry of 604800 s is 7 × 86400, seven
        // days. With a domain the link is the domain, a slash and the key, unsigned.
        if (domain.isEmpty()) {
            EXPECT_TRUE(link.contains("X-Amz-Signature=")) << link.toStdString();
            EXPECT_TRUE(link.contains("X-Amz-Expires=604800")) << link.toStdString();
        } else {
            EXPECT_EQ(link, "https://files.example.com/docs/a.txt");
        }
        EXPECT_EQ(view->toast()->message(), "Link copied");

        QMenu* signedMenu = menu->findChild<QMenu*>("copySignedLinkMenu");
        ASSERT_NE(signedMenu, nullptr);
        EXPECT_EQ(items(signedMenu),
                  (QStringList{"Expires in 1 hour", "Expires in 1 day", "Expires in 7 days"}));
        // The first submenu item is one hour, which shows in the URL as 3600 seconds.
        signedMenu->actions().first()->trigger();
        const QString signedLink = QApplication::clipboard()->text();
        EXPECT_TRUE(signedLink.contains("X-Amz-Signature=")) << signedLink.toStdString();
        EXPECT_TRUE(signedLink.contains("X-Amz-Expires=3600")) << signedLink.toStdString();

        menu->findChild<QAction*>("copyKeyItem")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), "docs/a.txt");
        // The menu goes before the view it was built from; the next pass's openView makes a fresh
        // view.
        menu.reset();
        view.reset();
    }
}

TEST_F(BrowserViewTest, ContextMenusFollowWhatWasClicked) {
    put({"m/d/x", "m/a.txt", "m/b.txt"});
    saveAccount();
    openView("m/");
    const QList<Entry> rows = view->model().entries();  // d/, a.txt, b.txt
    // The cases are a folder alone, two files, and a click on no row; the last expects a menu with
    // no items at all.
    const struct {
        QList<Entry> clicked;
        QStringList items;
    } cases[] = {
        {{rows[0]}, {"Open", "-", "Download", "-", "Delete…"}},
        {{rows[1], rows[2]}, {"Download", "-", "Delete…"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu(view->contextMenu(c.clicked));
        EXPECT_EQ(items(menu.get()), c.items);
    }
}

TEST_F(BrowserViewTest, DeletingAFolderAsksFirstAndReportsEveryKey) {
    // Nine parts plus the folder marker logs/ and keep.txt make eleven objects. Deleting logs/
    // removes the marker and its nine parts, so the toast counts 10.
    std::vector<std::string> keys{"logs/"};
    for (int i = 0; i < 9; ++i)
        keys.push_back("logs/part" + std::to_string(i));
    keys.push_back("keep.txt");
    put(keys);
    Preferences::setValue(PreferenceKey::confirmDelete, true);
    openView();
    ASSERT_EQ(shownKeys(), (QStringList{"logs/", "keep.txt"}));
    select({"logs/"});
    view->actions().deleteSelection->trigger();
    QMessageBox* box = waitFor<QMessageBox>("deleteConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete “logs”?");
    EXPECT_EQ(box->windowTitle(), "Delete Item?");
    EXPECT_EQ(box->informativeText(),
              "Everything inside the selected folders is deleted too. This can't be undone.");
    // The bulk delete is sent as a POST, so a POST count of 0 shows the question came before any
    // request.
    EXPECT_EQ(sent("POST"), 0) << "nothing before the answer";
    answer("deleteConfirmation", "deleteConfirmationConfirm");
    // The toast message stays empty until the delete has finished, so waiting for it waits for the
    // result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->toast()->message().isEmpty(); }, kWaitMs));
    EXPECT_EQ(view->toast()->message(), "Deleted 10 objects");
    EXPECT_EQ(shownKeys(), QStringList{"keep.txt"});
    EXPECT_TRUE(view->selectedKeys().isEmpty()) << "the deleted folder is no longer selected";

    // Several rows: the title counts them; Cancel sends nothing.
    put({"x.txt", "y.txt"});
    // The new objects only become rows after a reload, and select needs rows to find.
    ASSERT_TRUE(listedAfter([&] { view->model().reload(); }));
    select({"x.txt", "y.txt"});
    view->actions().deleteSelection->trigger();
    box = waitFor<QMessageBox>("deleteConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete 2 items?");
    EXPECT_EQ(box->windowTitle(), "Delete Items?");
    EXPECT_EQ(box->informativeText(), "This can't be undone.");
    answer("deleteConfirmation", "deleteConfirmationCancel");
    QTest::qWait(100);
    // One POST, the one from the first delete: Cancel sent nothing more.
    EXPECT_EQ(sent("POST"), 1);
}

TEST_F(BrowserViewTest, WithoutConfirmationDeleteActsAtOnceAndAPartialDeleteAlerts) {
    put({"a.txt", "b.txt", "c.txt", "d.txt"});
    Preferences::setValue(PreferenceKey::confirmDelete, false);
    openView();
    select({"a.txt", "b.txt", "c.txt"});
    // The Delete key on the table.
    view->table()->setFocus();
    // Focus goes to the table first, so the key press lands where a user's would.
    QTest::keyClick(view->table(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->toast()->message().isEmpty(); }, kWaitMs));
    EXPECT_EQ(view->toast()->message(), "Deleted 3 objects");
    EXPECT_EQ(shownKeys(), QStringList{"d.txt"});

    // Nothing selected: the key does nothing.
    QTest::keyClick(view->table(), Qt::Key_Delete);
    QTest::qWait(50);
    // Still only the earlier delete's POST, so an empty selection sent no request.
    EXPECT_EQ(sent("POST"), 1);

    // Every later bulk-delete answer gets an Error element for d.txt inserted before its closing
    // tag, so the result reads as d.txt not deleted.
    session->rewrite("POST", "?delete", [](std::string& body) {
        body.insert(body.rfind("</DeleteResult>"),
                    "<Error><Key>d.txt</Key><Code>AccessDenied</Code><Message>Access "
                    "Denied</Message></Error>");
    });
    select({"d.txt"});
    view->actions().deleteSelection->trigger();
    QMessageBox* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Something went wrong");
    EXPECT_EQ(alert->informativeText(), "DeleteFailed: 1 not deleted, e.g. d.txt: Access Denied");
    // Three listings: the first open, the reload after the three deletes, and the reload after
    // this partial one.
    EXPECT_EQ(sent("GET", "list-type"), 3) << "the folder was reloaded before the alert";
}

TEST_F(BrowserViewTest, ACancelledDownloadChooserSendsNothing) {
    put({"d/a.txt", "d/b/c.txt"});
    Preferences::setValue(PreferenceKey::askDownloadLocation, true);
    openView("d/");
    // Counted before the action, so the comparison below isolates what the chooser caused.
    const auto before = session->requests().size();
    select({"d/a.txt", "d/b/"});
    view->actions().download->trigger();
    auto* chooser = waitFor<QFileDialog>("downloadChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Download Here");
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    // Selecting d/b/ would need a listing to find its objects, and rejecting must stop before
    // that.
    chooser->reject();
    QTest::qWait(200);
    EXPECT_EQ(session->requests().size(), before) << "no listing planned";
    EXPECT_TRUE(transfers->transfers().isEmpty());
}

TEST_F(BrowserViewTest, DownloadsNeverReplaceALocalFileWithoutAsking) {
    put("d/report.pdf", "new");
    put("d/other.txt", "other");
    saveAccount();
    writeFile("report.pdf", "old");
    Preferences::setValue(PreferenceKey::askDownloadLocation, false);
    openView("d/");
    // First Cancel, then Keep Both, each over both entries. Cancel starts no transfer and Keep
    // Both starts two, so the center ends with exactly two.
    for (const QString& choice :
         {QString("downloadConflictCancel"), QString("downloadConflictKeepBoth")}) {
        view->downloadInto(view->model().entries(), scratch.path());
        QMessageBox* box = waitFor<QMessageBox>("downloadConflict");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(
            box->text(),
            QString("“report.pdf” already exists in “%1”.").arg(QDir(scratch.path()).dirName()));
        answer("downloadConflict", choice);
        QTest::qWait(100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->transfers().size() == 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->activeCount() == 0; }, kWaitMs));
    QDir folder(scratch.path());
    // other.txt had no conflict, and the downloaded report took the free name report (1).pdf. The
    // local report.pdf keeps its old bytes, checked below.
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              (QStringList{"other.txt", "report (1).pdf", "report.pdf"}));
    QFile old(folder.filePath("report.pdf"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST_F(BrowserViewTest, AFolderWithUnsafeKeysDownloadsTheSafeOnesAndNamesTheOthersInOneAlert) {
    put("d/top.txt", "top");
    put("d/bad/good.txt", "good");
    put("d/bad/one.txt", "1");
    put("d/bad/two.txt", "2");
    saveAccount();
    Preferences::setValue(PreferenceKey::askDownloadLocation, false);
    // The listing of the folder names two of its objects as a hostile service could.
    session->rewrite("GET", "prefix=d%2Fbad%2F", [](std::string& body) {
        // The rewrite matches only the d/bad/ listing, whose prefix is percent-encoded in the
        // query. With EncodingType url the keys in the body are percent-encoded too, so the swaps
        // write their slashes as %2F there.
        const bool encoded = body.find("<EncodingType>url</EncodingType>") != std::string::npos;
        const auto swap = [&body](const std::string& from, const std::string& to) {
            const auto at = body.find(from);
            if (at != std::string::npos) body.replace(at, from.size(), to);
        };
        // Each swap replaces only the first occurrence, turning the keys into d/bad/../one.txt and
        // d/bad//./two.txt, the two names the alert lists; good.txt is left alone.
        swap("one.txt</Key>", encoded ? "..%2Fone.txt</Key>" : "../one.txt</Key>");
        swap("two.txt</Key>", encoded ? "%2F.%2Ftwo.txt</Key>" : "/./two.txt</Key>");
    });
    openView("d/");
    const QString into = scratch.filePath("out");
    ASSERT_TRUE(QDir().mkpath(into));

    view->downloadInto(view->model().entries(), into);
    QMessageBox* box = waitFor<QMessageBox>("downloadRefused");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
              "These 2 objects were not downloaded: their names would place the files outside "
              "the download folder.\n\nd/bad/../one.txt\nd/bad//./two.txt");
    // Two transfers, top.txt and bad/good.txt; the refused keys get none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->transfers().size() == 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->activeCount() == 0; }, kWaitMs));
    for (const Transfer* transfer : transfers->transfers())
        EXPECT_EQ(transfer->state().kind(), TransferState::Kind::finished);
    QFile good(QDir(into).filePath("bad/good.txt"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    EXPECT_EQ(good.readAll(), "good");
    EXPECT_TRUE(QFileInfo::exists(QDir(into).filePath("top.txt")));
    EXPECT_FALSE(QFileInfo::exists(QDir(into).filePath("one.txt")));
    // The refusals are gathered into one alert, not one per key.
    EXPECT_EQ(findVisible<QMessageBox>("downloadRefused"), box) << "one alert only";
    EXPECT_EQ(view->window()->findChildren<QMessageBox*>("downloadRefused").size(), 1);
}

TEST(DownloadNamesTest, FreeNamesInTheirOwnFolders) {
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("b/c");
    for (const char* name : {"report.pdf", "report (1).pdf", "b/c/d.txt", "README"}) {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // k1 to k3 name files that exist, k4 and k5 share a free name, and k6 is a dot file that is
    // not on disk.
    const QList<DownloadItem> items{{"k1", 1, "report.pdf"}, {"k2", 1, "b/c/d.txt"},
                                    {"k3", 1, "README"},     {"k4", 1, "new.txt"},
                                    {"k5", 1, "new.txt"},    {"k6", 1, ".env"}};
    EXPECT_EQ(DownloadNames::existing(items, folder.path()),
              (QStringList{"report.pdf", "b/c/d.txt", "README"}));
    QStringList paths;
    for (const DownloadItem& item : DownloadNames::keepingBoth(items, folder.path()))
        paths.append(item.relativePath);
    // report.pdf skips report (1).pdf, which exists, and becomes report (2).pdf. Each name is
    // numbered in its own folder. The second new.txt counts the batch's first one as taken, and
    // .env is kept because it exists nowhere.
    EXPECT_EQ(paths, (QStringList{"report (2).pdf", "b/c/d (1).txt", "README (1)", "new.txt",
                                  "new (1).txt", ".env"}));
    // A name whose only dot leads it has no extension, so the number goes at the end.
    EXPECT_EQ(DownloadNames::numbered(".env", 1), ".env (1)");
}

TEST_F(BrowserViewTest, DroppedLocalFilesUploadAndWebLinksAreRefused) {
    saveAccount();
    openView();
    DropArea* area = view->dropArea();
    // Sends enter and drop straight to the area. Records whether enter was accepted, whether the
    // area showed itself as target in between, and whether the drop was accepted.
    auto drag = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = area->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        const bool accepted = enter.isAccepted();
        const bool targeted = area->isDropTargeted();
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        return std::tuple{accepted, targeted, drop.isAccepted()};
    };
    // Web URLs alone are refused at enter and at drop, and no transfer starts.
    const auto [enterWeb, targetedWeb, dropWeb] = drag({QUrl("https://example.com/a.png")});
    EXPECT_FALSE(enterWeb);
    EXPECT_FALSE(targetedWeb);
    EXPECT_FALSE(dropWeb);
    QTest::qWait(100);
    EXPECT_TRUE(transfers->transfers().isEmpty());

    const QString file = writeFile("dropped.txt", "dropped");
    // A web URL beside a local file still gets the drag accepted. Only the local file uploads, at
    // the root under its file name, and the target highlight is gone after the drop.
    const auto [enter, targeted, dropped] =
        drag({QUrl("https://example.com/a.png"), QUrl::fromLocalFile(file)});
    EXPECT_TRUE(enter);
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(area->isDropTargeted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadsOf(*transfers).size() == 1; }, kWaitMs));
    EXPECT_EQ(uploadsOf(*transfers).first()->key(), "dropped.txt");
}

TEST_F(BrowserViewTest, ABatchOfUploadsListsTheShownFolderAboutOnceASecondAndOnceAtItsEnd) {
    saveAccount();
    openView("inbox/");
    constexpr int kFiles = 400;
    QStringList files;
    // Zero-padded to three digits, f000 to f399, so all 400 names differ and sort in number order.
    for (int i = 0; i < kFiles; ++i)
        files.append(writeFile(QStringLiteral("batch/f%1.txt").arg(i, 3, 10, QChar('0')), "x"));
    // Listings of this bucket, as the peer saw them.
    const auto listings = [&] {
        int count = 0;
        // Counted from the peer's own log, so every list-type=2 listing is seen as the peer
        // received it, whichever session sent it.
        for (const PeerRequest& request : peerLog())
            count += request.method == "GET" && request.query.contains("list-type=2");
        return count;
    };
    const int before = listings();
    QSignalSpy ended(transfers.get(), &TransferCenter::batchFinished);
    QElapsedTimer clock;
    clock.start();

    transfers->upload(files, account, QString::fromStdString(bucket), "inbox/");
    // Allows 100 s rather than kWaitMs, as a batch of 400 uploads may take longer than 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 100'000));
    const qint64 seconds = clock.elapsed() / 1000;
    // The listing after the last file shows them all; nothing follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownKeys().size() == kFiles; }, kWaitMs));
    // A further 1.5 s to see that no later listing changes the rows.
    QTest::qWait(1500);
    EXPECT_EQ(shownKeys().size(), kFiles);

    const int listed = listings() - before;
    std::printf("%d uploads in %lld s listed the folder %d times\n", kFiles,
                static_cast<long long>(seconds), listed);
    // With seconds rounded down, a batch of 5.9 s counts as 5 and allows at most 8 listings.
    EXPECT_GE(listed, 1);
    // At most one a second while they end (the first at once), and one after the last.
    EXPECT_LE(listed, seconds + 3);
}

TEST_F(BrowserViewTest, PastedFilesUploadWhereTheyAreAndPicturesAsNewPngs) {
    saveAccount();
    put({"shots/old.txt"});
    openView("shots/");
    // Files copied in a file manager.
    const QString a = writeFile("a.txt", "a");
    const QString b = writeFile("b.txt", "b");
    QMimeData files;
    // b comes before a, and the uploads keep that order, not the names' order.
    files.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    view->paste(&files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadsOf(*transfers).size() == 2; }, kWaitMs));
    EXPECT_EQ(uploadsOf(*transfers)[0]->key(), "shots/b.txt");
    EXPECT_EQ(uploadsOf(*transfers)[1]->key(), "shots/a.txt");

    // Text alone is nothing to paste.
    QMimeData text;
    text.setText("hello");
    view->paste(&text);
    QTest::qWait(100);
    EXPECT_EQ(uploadsOf(*transfers).size(), 2);

    // A picture, twice within a second: two files, two keys.
    QImage picture(40, 30, QImage::Format_RGB32);
    // The same picture pasted twice within a second gets the same time stamp, so one key takes the
    // suffix 2; the pattern allows it on either.
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QMimeData image;
    image.setData("image/png", png);
    view->paste(&image);
    view->paste(&image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadsOf(*transfers).size() == 4; }, kWaitMs));
    const QRegularExpression pattern(
        R"(^shots/Pasted \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d( 2)?\.png$)");
    QStringList pastedKeys;
    // mid(2) skips the two file uploads, leaving the two pictures.
    for (Transfer* upload : uploadsOf(*transfers).mid(2)) {
        pastedKeys.append(upload->key());
        EXPECT_TRUE(pattern.match(upload->key()).hasMatch()) << upload->key().toStdString();
    }
    EXPECT_NE(pastedKeys[0], pastedKeys[1]);
    // Once uploaded, the written pictures and their folders are gone; copied files stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->activeCount() == 0; }, kWaitMs));
    for (Transfer* upload : uploadsOf(*transfers).mid(2)) {
        EXPECT_EQ(upload->state().kind(), TransferState::Kind::finished);
        EXPECT_FALSE(QFileInfo::exists(upload->localPath())) << upload->localPath().toStdString();
        // The written picture's own folder is removed along with the file.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(upload->localPath()).path()));
    }
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
}

TEST(PastedFilesTest, APictureBecomesAValidPngInAFolderOfItsOwn) {
    QTemporaryDir root;
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QMimeData data;
    data.setImageData(picture);
    QStringList first, second;
    for (QStringList* result : {&first, &second}) {
        // Reads the same data twice into the same root, to show that each paste gets a folder of
        // its own.
        QFuture<QStringList> read = PastedFiles::read(&data, {}, root.path());
        ASSERT_TRUE(finished(read));
        *result = read.result();
        ASSERT_EQ(result->size(), 1);
    }
    EXPECT_NE(QFileInfo(first[0]).path(), QFileInfo(second[0]).path()) << "a folder per paste";
    EXPECT_EQ(QFileInfo(QFileInfo(first[0]).path()).path(), root.path());
    // Private to the user: the folder 0700, the picture 0600, whatever the umask.
    const auto mode = [](const QString& path) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
        // bits, so 0700 means exactly rwx for the owner and nothing else.
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(QFileInfo(first[0]).path()), 0700u);
    EXPECT_EQ(mode(first[0]), 0600u);
    QImageReader reader(first[0]);
    EXPECT_EQ(reader.format(), "png");
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(20, 10));
    EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::red));

    // Taken names get " 2", " 3" …; the time is written the same in any locale.
    const QDateTime time(QDate(2025, 3, 7), QTime(14, 5, 9));
    // With nothing taken the plain name is used. The time is written with dots between hours,
    // minutes and seconds.
    EXPECT_EQ(PastedFiles::fileName(time, {}), "Pasted 2025-03-07 14.05.09.png");
    // With the plain name and the one ending in 2 taken, the next is 3; numbering starts at 2
    // after the plain name.
    EXPECT_EQ(PastedFiles::fileName(
                  time, {"Pasted 2025-03-07 14.05.09.png", "Pasted 2025-03-07 14.05.09 2.png"}),
              "Pasted 2025-03-07 14.05.09 3.png");

    // Bytes that are no picture, and a picture that claims too many pixels, paste nothing.
    QMimeData broken;
    broken.setData("image/png", "not a picture");
    QFuture<QStringList> nothing = PastedFiles::read(&broken, {}, root.path());
    ASSERT_TRUE(finished(nothing));
    EXPECT_TRUE(nothing.result().isEmpty());
    QByteArray huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\1\0\0\0\1\0\0\x08\x02\0\0\0", 29);
    QMimeData giant;
    giant.setData("image/png", huge);
    QFuture<QStringList> refused = PastedFiles::read(&giant, {}, root.path());
    ASSERT_TRUE(finished(refused));
    EXPECT_TRUE(refused.result().isEmpty());

    // A temporary folder that cannot be made says why.
    QFile file(root.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The root given is a plain file, so the folder for the picture cannot be made below it. The
    // error text names the path that was tried.
    QFuture<QStringList> blocked = PastedFiles::read(&data, {}, file.fileName());
    ASSERT_TRUE(finished(blocked));
    const QString text = AccountStore::describe(failure(blocked));
    EXPECT_TRUE(text.startsWith("Couldn't create the folder “" + file.fileName() + "/"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("”: Not a folder")) << text.toStdString();
}

TEST_F(BrowserViewTest, RenamingOntoAnExistingNameAsksFirst) {
    put({"r/a.txt", "r/b.txt"});
    openView("r/");
    const Entry a = view->model().entries().first();
    ASSERT_EQ(a.key, "r/a.txt");

    // Listed: asked at once; Cancel sends nothing.
    view->renameChecked(a, " b.txt ");
    // The typed name trims to b.txt, which is listed, so the question comes without any request.
    QMessageBox* box = waitFor<QMessageBox>("replaceConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "“b.txt” already exists. Replace it?");
    EXPECT_EQ(box->windowTitle(), "Replace File?");  // short, not the question cut off
    answer("replaceConfirmation", "replaceConfirmationCancel");
    QTest::qWait(100);
    EXPECT_EQ(sent("PUT"), 0);
    EXPECT_EQ(sent("DELETE"), 0);

    // Not listed, but there (added since): a HEAD finds it.
    put("r/c.txt", "c");
    // c.txt was added after the listing, so the view does not know it; the one HEAD sent finds it.
    view->renameChecked(a, "c.txt");
    ASSERT_NE(waitFor<QMessageBox>("replaceConfirmation"), nullptr);
    EXPECT_EQ(sent("HEAD"), 1);
    answer("replaceConfirmation", "replaceConfirmationConfirm");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownKeys() == QStringList{"r/b.txt", "r/c.txt"};
        },
        kWaitMs));
    // Objects put without a body hold "body of " and their key, so this size shows that a.txt's
    // bytes moved to c.txt.
    EXPECT_EQ(client.headObject(bucket, "r/c.txt").size, qint64(strlen("body of r/a.txt")))
        << "a.txt's contents under the name c.txt";

    // A free name renames without asking.
    const Entry b = view->model().entries().first();
    // After the rename the first row is r/b.txt, which moves to the free name d.txt.
    view->renameChecked(b, "d.txt");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownKeys() == QStringList{"r/c.txt", "r/d.txt"};
        },
        kWaitMs));
    EXPECT_EQ(findVisible<QMessageBox>("replaceConfirmation"), nullptr) << "not asked";
}

TEST_F(BrowserViewTest, AFailedPageKeepsTheRowsAndLoadMoreTriesAgain) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1003; ++i)
        keys.push_back(QString::asprintf("big/f%04d", i).toStdString());
    put(keys);
    openView("big/");
    BrowserStatusBar* status = view->statusBar();
    // The first page holds 1000 of the 1003 objects, leaving three for Load More.
    EXPECT_EQ(status->text(), "0 folders, 1000 objects (more available)");
    auto* loadMore = status->findChild<QPushButton*>("loadMoreButton");
    ASSERT_NE(loadMore, nullptr);
    EXPECT_TRUE(loadMore->isVisible());

    // The peer answers the next listing that carries a continuation token with 503 SlowDown. The
    // retry further down succeeds, so that answer is used up by one request.
    arm(R"({"method":"GET","path":"/)" + bucket +
        R"(","query":"continuation-token","action":"status","status":503,"code":"SlowDown","message":"Reduce your request rate."})");
    loadMore->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->pageError().isEmpty(); }, kWaitMs));
    EXPECT_EQ(status->pageError(), "Couldn't load more: SlowDown: Reduce your request rate.");
    auto* states = view->findChild<QStackedWidget*>();
    // A failed later page keeps the table and its 1000 rows; the error shows only in the status
    // bar, and Load More stays usable.
    EXPECT_EQ(states->currentWidget(), view->table()) << "the rows stay";
    EXPECT_EQ(view->rows()->rowCount(), 1000);
    EXPECT_TRUE(loadMore->isVisible() && loadMore->isEnabled());

    loadMore->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows()->rowCount() == 1003; }, kWaitMs));
    EXPECT_EQ(status->pageError(), "");
    EXPECT_EQ(status->text(), "0 folders, 1003 objects");
    EXPECT_FALSE(loadMore->isVisible());
}

TEST_F(BrowserViewTest, AFailedFolderShowsItsErrorAndTryAgain) {
    // The view's first listing of the bucket is answered with 500, so the view opens on the failed
    // state.
    arm(R"({"method":"GET","path":"/)" + bucket +
        R"(","action":"status","status":500,"code":"InternalError","message":"Broken."})");
    openView();
    auto* states = view->findChild<QStackedWidget*>();
    EXPECT_EQ(states->currentWidget()->objectName(), "failedFolderState");
    auto* description = view->findChild<QLabel*>("failedFolderStateDescription");
    EXPECT_EQ(description->text(), "InternalError: Broken.");
    put({"now.txt"});
    // Try Again lists anew, and now.txt makes the folder non-empty, so the table shows.
    ASSERT_TRUE(
        listedAfter([&] { view->findChild<QPushButton*>("failedFolderStateButton")->click(); }));
    EXPECT_EQ(states->currentWidget(), view->table());

    // Once emptied again, a reload shows the empty state rather than the table.
    client.deleteObject(bucket, "now.txt");
    ASSERT_TRUE(listedAfter([&] { view->actions().reload->trigger(); }));
    EXPECT_EQ(states->currentWidget()->objectName(), "emptyFolderState");
}

TEST_F(BrowserViewTest, AFolderWhoseListingTimesOutSaysSoWithCurlsWordsBehind) {
    // The peer never answers the listing; the request gives up after its idle time-out.
    session->setIdleTimeout(std::chrono::seconds(2));
    // The peer stalls the listing. With the session's idle time-out at 2 s the request gives up
    // quickly, and the message names those 2 seconds.
    arm(R"({"method":"GET","path":"/)" + bucket + R"(","query":"list-type","action":"stall"})");
    openView();
    auto* states = view->findChild<QStackedWidget*>();
    EXPECT_EQ(states->currentWidget()->objectName(), "failedFolderState");
    auto* description = view->findChild<QLabel*>("failedFolderStateDescription");
    EXPECT_EQ(description->text(), "The server did not answer in 2 seconds.");
    // Either wording of the transport message is accepted. The model's error details hold the same
    // text as the tool tip.
    EXPECT_TRUE(description->toolTip().contains("Operation too slow") ||
                description->toolTip().contains("timed out"))
        << description->toolTip().toStdString();
    EXPECT_EQ(view->model().errorDetails(), description->toolTip());

    // The same failure in an alert keeps curl's words behind "Show Details…".
    view->run(runInBackground([] {
        // The alert's main text takes its seconds from the error's 60 s, and its details take the
        // raw message.
        throw kestovar::TransportError(28, "Operation too slow.", 0, std::chrono::seconds(60));
    }));
    auto* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), "The server did not answer in 60 seconds.");
    EXPECT_EQ(alert->detailedText(), "Operation too slow.");
    alert->close();
}

TEST_F(BrowserViewTest, NameDialogsConfirmOnlyANameTheyCanUseAndSayWhyNot) {
    put({"n/a.txt"});
    openView("n/");
    select({"n/a.txt"});
    view->actions().rename->trigger();
    auto* rename = waitFor<NameDialog>("renameDialog");
    ASSERT_TRUE(rename);
    auto* confirm = rename->findChild<QPushButton*>("renameDialogConfirm");
    auto* problem = rename->findChild<QLabel*>("renameDialogProblem");
    ASSERT_TRUE(confirm && problem);
    const struct {
        const char* typed;
        bool enabled;
        bool explained;
    } renames[] = {
        {"a.txt", false, false},     // unchanged
        {"  a.txt ", false, false},  // unchanged once trimmed, as the rename trims it
        {"", false, false},         {"   ", false, false}, {"b.txt", true, false},
        {"sub/b.txt", false, true}, {"/", false, true},
    };
    // Each case sets the field, then checks whether Confirm is enabled and whether a reason shows.
    // Unchanged, empty or blank names are refused silently; names with a slash are refused with a
    // reason.
    for (const auto& r : renames) {
        SCOPED_TRACE(r.typed);
        rename->field()->setText(r.typed);
        EXPECT_EQ(confirm->isEnabled(), r.enabled);
        EXPECT_EQ(problem->isVisibleTo(rename), r.explained);
    }
    EXPECT_TRUE(problem->text().contains("“/”")) << problem->text().toStdString();
    // Return with a refused name leaves the dialog open, saying why.
    rename->field()->setText("sub/b.txt");
    // Return does not accept a refused name, so the dialog stays open.
    QTest::keyClick(rename->field(), Qt::Key_Return);
    EXPECT_TRUE(rename->isVisible());
    rename->reject();

    view->actions().newFolder->trigger();
    auto* folder = waitFor<NameDialog>("newFolderDialog");
    ASSERT_TRUE(folder);
    auto* create = folder->findChild<QPushButton*>("newFolderDialogConfirm");
    ASSERT_TRUE(create);
    EXPECT_FALSE(create->isEnabled());
    // " / " trims to a lone slash and is refused. x/y is accepted here, unlike in a rename, and
    // makes nested folders.
    folder->field()->setText(" / ");
    EXPECT_FALSE(create->isEnabled());
    folder->field()->setText("x/y");  // nested folders
    EXPECT_TRUE(create->isEnabled());
    EXPECT_FALSE(folder->findChild<QLabel*>("newFolderDialogProblem")->isVisibleTo(folder));
    folder->reject();
}

TEST_F(BrowserViewTest, TheSelectionSurvivesReloadsAndIsEmptiedByAnotherFolder) {
    put({"s/a.txt", "s/b.txt", "s/c.txt", "s/sub/x"});
    openView("s/");
    select({"s/a.txt", "s/c.txt"});
    // One folder, sub/, and three objects, two of them selected.
    EXPECT_EQ(view->statusBar()->text(), "1 folders, 3 objects · 2 selected");
    EXPECT_TRUE(view->actions().download->isEnabled());
    EXPECT_FALSE(view->actions().rename->isEnabled()) << "two rows";

    client.deleteObject(bucket, "s/c.txt");
    // After the reload s/c.txt is gone. The selection keeps only the key still listed, one row, so
    // Rename is enabled again.
    ASSERT_TRUE(listedAfter([&] { view->actions().reload->trigger(); }));
    EXPECT_EQ(view->selectedKeys(), QSet<QString>{"s/a.txt"});
    EXPECT_EQ(view->table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(view->actions().rename->isEnabled());

    // Sorting and filtering keep it too.
    view->table()->sortByColumn(1, Qt::DescendingOrder);
    // Sorting column 1 descending and a filter that still matches a.txt both keep the selection by
    // key.
    view->filterField()->setText("A");
    EXPECT_EQ(view->selectedKeys(), QSet<QString>{"s/a.txt"});
    view->filterField()->clear();

    // Double-clicking (the primary action on) a folder clears the filter and opens it.
    view->filterField()->setText("sub");
    // The filter on sub leaves the folder row to select.
    select({"s/sub/"});
    EXPECT_FALSE(view->actions().preview->isEnabled()) << "Space passes with only folders";
    ASSERT_TRUE(listedAfter([&] { view->actions().open->trigger(); }));
    EXPECT_EQ(view->model().prefix(), "s/sub/");
    EXPECT_EQ(view->filterField()->text(), "");
    EXPECT_TRUE(view->selectedKeys().isEmpty());
    EXPECT_FALSE(view->actions().download->isEnabled());
}

TEST_F(BrowserViewTest, PreviewColumnFollowsItsPreference) {
    Preferences::setValue(PreferenceKey::showPreview, true);
    openView();
    QWidget* column = view->previewColumn();
    EXPECT_TRUE(column->isVisible());
    EXPECT_EQ(column->minimumWidth(), 240);
    EXPECT_EQ(column->maximumWidth(), 480);
    EXPECT_EQ(view->actions().togglePreview->toolTip(), "Hide Preview");
    view->actions().togglePreview->trigger();
    EXPECT_FALSE(column->isVisible());
    EXPECT_FALSE(Preferences::boolValue(PreferenceKey::showPreview, true));
    EXPECT_EQ(view->actions().togglePreview->toolTip(), "Show Preview");
    Preferences::setValue(PreferenceKey::showPreview, true);
    // Setting the preference from outside also shows the column again and checks the toggle.
    EXPECT_TRUE(column->isVisible());
    EXPECT_TRUE(view->actions().togglePreview->isChecked());
}

TEST_F(BrowserViewTest, ASecondToastLastsItsFullTime) {
    openView();
    Toast* toast = view->toast();
    toast->show("Link copied");
    EXPECT_TRUE(toast->isVisible());
    // The same message is shown again 1.2 s in, and its own time runs from here.
    QTest::qWait(1200);
    toast->show("Link copied");
    // The first toast's time is up at 1.8 s; the second one's only at 3.0 s.
    QTest::qWait(1000);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->message(), "Link copied");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 5000));
    EXPECT_EQ(toast->message(), "");
    // The toast lets mouse events pass to what lies below it.
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace vandrel::testing

namespace vandrel::testing {
namespace {

TEST(UploadConflictNames, KeepBothNumbersBeforeTheExtension) {
    // The number goes before the last dot of the file name only. In archive.tar.gz, .tar stays in
    // the stem; a leading dot is not an extension; a dot in a folder name is ignored.
    const std::vector<std::pair<QString, QString>> cases{
        {"a.txt", "a 2.txt"},
        {"sub/a.txt", "sub/a 2.txt"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {"README", "README 2"},
        {".bashrc", ".bashrc 2"},
        {"dir.d/notes", "dir.d/notes 2"},
    };
    for (const auto& [name, numbered] : cases)
        EXPECT_EQ(UploadConflicts::numbered(name, 2), numbered) << name.toStdString();
}

TEST_F(BrowserViewTest, UploadsAskBeforeReplacingListedAndUnlistedObjects) {
    saveAccount();
    put({"inbox/a.txt", "inbox/a 2.txt", "inbox/sub/b.txt"});
    openView("inbox/");
    const QString a = writeFile("a.txt", "new a");
    writeFile("sub/b.txt", "new b");
    writeFile("sub/c.txt", "new c");
    const QString sub = scratch.filePath("sub");
    // The bodies differ in length: the size tells whose bytes an object holds.
    auto body = [&](const std::string& key) { return client.headObject(bucket, key).size; };
    // True also for an empty list, so each wait pairs it with a count.
    auto allEnded = [&] {
        for (Transfer* transfer : transfers->transfers()) {
            const TransferState::Kind kind = transfer->state().kind();
            if (kind != TransferState::Kind::finished) return false;
        }
        return true;
    };
    auto ask = [&](const QStringList& paths) -> QMessageBox* {
        view->upload(paths);
        return waitFor<QMessageBox>("uploadConflict");
    };

    // One listed object: named in the question. Cancel uploads nothing.
    QMessageBox* box = ask({a});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "“a.txt” already exists in “inbox”.");
    EXPECT_EQ(sent("HEAD"), 0);  // the listing answers for the folder itself
    answer("uploadConflict", "uploadConflictCancel");
    QTest::qWait(200);
    EXPECT_TRUE(transfers->transfers().isEmpty());

    // The file and the folder: a.txt is listed, sub/b.txt exists below a listed subfolder
    // (one HEAD each for sub/b.txt and sub/c.txt). Skip uploads only sub/c.txt.
    box = ask({a, sub});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "2 items already exist in “inbox”.");
    EXPECT_EQ(sent("HEAD"), 2);
    answer("uploadConflict", "uploadConflictSkip");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers->transfers().size() == 1 && allEnded(); }, kWaitMs));
    // Skip leaves the existing objects as they were: 19 and 23 are the lengths of their original
    // bodies.
    EXPECT_EQ(transfers->transfers().first()->key(), "inbox/sub/c.txt");
    EXPECT_EQ(body("inbox/a.txt"), 19);      // "body of inbox/a.txt"
    EXPECT_EQ(body("inbox/sub/b.txt"), 23);  // "body of inbox/sub/b.txt"

    // Keep Both: free names, past "a 2.txt" that is listed already.
    transfers->clearFinished();
    // sub/c.txt exists after the Skip step, so three items conflict. a.txt skips a 2.txt, which is
    // listed, and becomes a 3.txt, while b and c take 2.
    box = ask({a, sub});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "3 items already exist in “inbox”.");
    answer("uploadConflict", "uploadConflictKeepBoth");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers->transfers().size() == 3 && allEnded(); }, kWaitMs));
    EXPECT_EQ(body("inbox/a 3.txt"), 5);      // "new a"
    EXPECT_EQ(body("inbox/sub/b 2.txt"), 5);  // "new b"
    EXPECT_EQ(body("inbox/sub/c 2.txt"), 5);  // "new c"
    EXPECT_EQ(body("inbox/a 2.txt"), 21);     // "body of inbox/a 2.txt"
    EXPECT_EQ(body("inbox/a.txt"), 19);       // "body of inbox/a.txt"

    // Replace: the objects take the new bytes.
    transfers->clearFinished();
    ASSERT_NE(ask({a, sub}), nullptr);
    answer("uploadConflict", "uploadConflictReplace");
    // Replace writes over the existing keys, so those objects now hold the five uploaded bytes.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers->transfers().size() == 3 && allEnded(); }, kWaitMs));
    EXPECT_EQ(body("inbox/a.txt"), 5);      // "new a"
    EXPECT_EQ(body("inbox/sub/b.txt"), 5);  // "new b"

    // Nothing there yet: no question at all.
    transfers->clearFinished();
    // fresh.txt conflicts with nothing, so it uploads with no question.
    view->upload({writeFile("fresh.txt", "fresh")});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers->transfers().size() == 1 && allEnded(); }, kWaitMs));
    EXPECT_EQ(findVisible<QMessageBox>("uploadConflict"), nullptr);
    EXPECT_EQ(body("inbox/fresh.txt"), 5);  // "fresh"
}

}  // namespace
}  // namespace vandrel::testing

/*
 * Drives a ContentView through the bucket browser's states and hands each state to a shoot
 * callback, with the dialog to capture or null. Each state starts from browse(), which selects a
 * bucket, opens a folder and waits for its listing. A null view skips that state, in some cases
 * with a message on stderr. Failures are staged through the peer's /faults control endpoint and
 * removed with DELETE after the shot, so later states list normally. Dialogs are found by object
 * name under the view's window and rejected after their shot.
 */
#include "screenshot_browser.hpp"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/drop_area.hpp"
#include "peer.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"

namespace vandrel::testing {

namespace {

// Polls `done` for up to 20 s by default and returns whether it came true.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

// The browser of `bucket`, once its folder `prefix` is listed.
BrowserView* browse(ContentView& content, const QUuid& account, const QString& bucket,
                    const QString& prefix) {
    // Selecting the bucket makes the detail pane show its browser. qobject_cast yields null if the
    // detail pane holds something else.
    content.setSelection(BucketRef{account, bucket});
    auto* view = qobject_cast<BrowserView*>(content.detail()->browser());
    if (!view) return nullptr;
    view->model().open(prefix);
    // The listing open() queues, or the one started on show.
    QTest::qWait(50);
    // Returns null if the listing is still loading after 20 s. The extra 300 ms lets the view
    // settle before the shot.
    if (!waitUntil([&] { return !view->model().isLoading(); })) return nullptr;
    QTest::qWait(300);
    return view;
}

}  // namespace

void shootBrowser(ContentView& content, const QUuid& account,
                  const std::function<void(const QString& name, QWidget* dialog)>& shoot) {
    // This only prints: the remaining states are still shot.
    auto fail = [](const char* what) { std::fprintf(stderr, "screenshots: %s\n", what); };
    if (BrowserView* view = browse(content, account, "photos", "")) {
        // The selection is part of the picture.
        view->selectKeys({QStringLiteral("profile.png")});
        shoot(QStringLiteral("30-browser-root"), nullptr);
    } else {
        fail("the photos bucket did not open");
    }
    if (BrowserView* view = browse(content, account, "backups", "documents/")) {
        view->selectKeys({QStringLiteral("documents/Café menu.txt"),
                          QStringLiteral("documents/日本語 ファイル.txt")});
        shoot(QStringLiteral("31-browser-folder"), nullptr);
    }
    if (BrowserView* view = browse(content, account, "backups", "logs/2024/")) {
        view->filterField()->setText(QStringLiteral("app-004"));
        shoot(QStringLiteral("32-browser-filter"), nullptr);
        // The filter is cleared after the shot, so a later state that gets this view is not
        // filtered.
        view->filterField()->clear();
    }
    if (browse(content, account, "website-assets", "drafts/")) {
        shoot(QStringLiteral("33-browser-empty-folder"), nullptr);
    }
    if (BrowserView* view = browse(content, account, "photos", "2023/")) {
        // Every GET on /photos now answers 500 InternalError, so the reload below fails.
        peerControl(
            "POST", "/faults",
            R"({"method":"GET","path":"/photos","action":"status","status":500,)"
            R"("code":"InternalError","message":"We encountered an internal error. Please try again."})");
        view->model().reload();
        // Waits for the model to report the error, so the failed folder is what gets shot.
        waitUntil([&] { return view->model().error().has_value(); });
        QTest::qWait(200);
        shoot(QStringLiteral("34-browser-failed-folder"), nullptr);
        peerControl("DELETE", "/faults");
    }
    if (BrowserView* view = browse(content, account, "backups", "logs/")) {
        // A folder whose listing gets no answer: the request waits out its whole idle time-out
        // (a minute) against the silent peer, as it would against a silent service.
        peerControl("POST", "/faults", R"({"method":"GET","path":"/backups","action":"stall"})");
        view->model().reload();
        // The 90 s wait leaves room beyond the listing's idle time-out.
        if (waitUntil([&] { return view->model().error().has_value(); }, 90'000)) {
            QTest::qWait(200);
            shoot(QStringLiteral("37-browser-timed-out-folder"), nullptr);
        } else {
            fail("the stalled listing did not time out");
        }
        peerControl("DELETE", "/faults");
    }
    if (BrowserView* view = browse(content, account, "website-assets", "")) {
        view->selectKeys({QStringLiteral("img/")});
        // The delete request opens the confirmation, which is rejected after its shot.
        view->requestDelete(view->selectedEntries());
        QMessageBox* box = nullptr;
        waitUntil([&] {
            box = view->window()->findChild<QMessageBox*>(QStringLiteral("deleteConfirmation"));
            return box && box->isVisible();
        });
        if (box) {
            shoot(QStringLiteral("35-browser-delete-confirmation"), box);
            box->reject();
        } else {
            fail("the delete confirmation did not open");
        }

        view->selectKeys({});
        // An empty temporary folder is dragged over the drop area. The enter event makes it show
        // as a drop target, and the leave event afterwards returns it to normal.
        QTemporaryDir files;
        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(files.path())});
        DropArea* area = view->dropArea();
        QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QTest::qWait(100);
        shoot(QStringLiteral("36-browser-drop-target"), nullptr);
        QDragLeaveEvent leave;
        QApplication::sendEvent(area, &leave);
    }
    if (BrowserView* view = browse(content, account, "photos", "")) {
        // A file named as an object there: the upload asks first.
        QTemporaryDir files;
        // A local profile.png matches the name of an object already in the photos root, the same
        // key selected for the first picture.
        QFile file(QDir(files.path()).filePath(QStringLiteral("profile.png")));
        file.open(QIODevice::WriteOnly);
        file.write("png");
        file.close();
        view->upload({file.fileName()});
        QMessageBox* box = nullptr;
        waitUntil([&] {
            box = view->window()->findChild<QMessageBox*>(QStringLiteral("uploadConflict"));
            return box && box->isVisible();
        });
        if (box) {
            shoot(QStringLiteral("37-browser-upload-conflict"), box);
            box->reject();
        } else {
            fail("the upload conflict question did not open");
        }
    }
}

}  // namespace vandrel::testing

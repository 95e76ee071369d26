#include "screenshot_browser.hpp"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "browser/browser_actions.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/drop_area.hpp"
#include "browser/path_bar.hpp"
#include "peer.hpp"
#include "preview/browser_preview.hpp"
#include "preview/preview_pane.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"

namespace vandrel::testing {

namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

// The browser of `bucket`, once its folder `prefix` is listed.
BrowserView* browse(ContentView& content, const QUuid& account, const QString& bucket,
                    const QString& prefix) {
    content.setSelection(BucketRef{account, bucket});
    auto* view = qobject_cast<BrowserView*>(content.detail()->browser());
    if (!view) return nullptr;
    view->model().open(prefix);
    // The listing open() queues, or the one started on show.
    QTest::qWait(50);
    if (!waitUntil([&] { return !view->model().isLoading(); })) return nullptr;
    QTest::qWait(300);
    return view;
}

// Selects `keys` and waits for the preview pane to follow (it waits a moment, then loads).
void select(BrowserView* view, const QSet<QString>& keys) {
    view->selectKeys(keys);
    QTest::qWait(PreviewPane::kFollowDelayMs + 100);
    if (BrowserPreview* preview = BrowserPreview::of(*view))
        waitUntil([&] { return !preview->pane()->isLoading(); });
    QTest::qWait(150);
}

}  // namespace

void shootBrowser(
    ContentView& content, const QUuid& account,
    const std::function<void(const QString& name, QWidget* top, bool atOwnPosition)>& shoot) {
    auto fail = [](const char* what) { std::fprintf(stderr, "screenshots: %s\n", what); };
    if (BrowserView* view = browse(content, account, "photos", "")) {
        select(view, {QStringLiteral("profile.png")});
        shoot(QStringLiteral("30-browser-root"), nullptr, false);
    } else {
        fail("the photos bucket did not open");
    }
    if (BrowserView* view = browse(content, account, "backups", "documents/")) {
        select(view, {QStringLiteral("documents/Café menu.txt"),
                      QStringLiteral("documents/日本語 ファイル.txt")});
        shoot(QStringLiteral("31-browser-folder"), nullptr, false);
    }
    if (BrowserView* view = browse(content, account, "backups", "logs/2024/")) {
        view->filterField()->setText(QStringLiteral("app-004"));
        shoot(QStringLiteral("32-browser-filter"), nullptr, false);
        view->filterField()->clear();
    }
    if (browse(content, account, "website-assets", "drafts/")) {
        shoot(QStringLiteral("33-browser-empty-folder"), nullptr, false);
    }
    if (BrowserView* view = browse(content, account, "photos", "2023/")) {
        peerControl(
            "POST", "/faults",
            R"({"method":"GET","path":"/photos","action":"status","status":500,)"
            R"("code":"InternalError","message":"We encountered an internal error. Please try again."})");
        view->model().reload();
        waitUntil([&] { return view->model().error().has_value(); });
        QTest::qWait(200);
        shoot(QStringLiteral("34-browser-failed-folder"), nullptr, false);
        peerControl("DELETE", "/faults");
    }
    if (BrowserView* view = browse(content, account, "website-assets", "")) {
        view->selectKeys({QStringLiteral("img/")});
        view->requestDelete(view->selectedEntries());
        QMessageBox* box = nullptr;
        waitUntil([&] {
            box = view->window()->findChild<QMessageBox*>(QStringLiteral("deleteConfirmation"));
            return box && box->isVisible();
        });
        if (box) {
            shoot(QStringLiteral("35-browser-delete-confirmation"), box, false);
            box->reject();
        } else {
            fail("the delete confirmation did not open");
        }

        view->selectKeys({});
        QTemporaryDir files;
        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(files.path())});
        DropArea* area = view->dropArea();
        QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QTest::qWait(100);
        shoot(QStringLiteral("36-browser-drop-target"), nullptr, false);
        QDragLeaveEvent leave;
        QApplication::sendEvent(area, &leave);
    }
    if (BrowserView* view = browse(content, account, "photos", "")) {
        // A file named as an object there: the upload asks first.
        QTemporaryDir files;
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
            shoot(QStringLiteral("37-browser-upload-conflict"), box, false);
            box->reject();
        } else {
            fail("the upload conflict question did not open");
        }
    }
    if (BrowserView* view = browse(content, account, "photos", "2024/")) {
        // Ctrl+L, then a path typed over the folder shown.
        view->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(view->window())) fail("the window is not active");
        view->actions().goToFolder->trigger();
        QLineEdit* field = view->pathBar()->field();
        if (view->pathBar()->isEditing()) {
            if (!field->hasFocus()) fail("Go to Folder's field has no focus");
            QTest::keyClicks(field, QStringLiteral("r2://photos/2024/trips/japan/"));
            shoot(QStringLiteral("38-browser-go-to-folder"), nullptr, false);
        } else {
            fail("Go to Folder did not open its field");
        }
        view->pathBar()->stopEditing();
    }
    // View ▸ Show Toolbar Labels, on a folder with a selection: Download and Delete enabled,
    // Back and Enclosing Folder as they are there.
    Preferences::setValue(PreferenceKey::showToolbarLabels, true);
    if (BrowserView* view = browse(content, account, "backups", "documents/")) {
        select(view, {QStringLiteral("documents/Café menu.txt")});
        shoot(QStringLiteral("39-browser-toolbar-labels"), nullptr, false);
    }
    Preferences::setValue(PreferenceKey::showToolbarLabels, false);
    if (BrowserView* view = browse(content, account, "photos", "")) {
        // A file's context menu, where it opens on a right-click on its row.
        select(view, {QStringLiteral("profile.png")});
        QMenu* menu = view->contextMenu(view->selectedEntries());
        QTableView* table = view->table();
        QPoint at(60, 0);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 0);
            if (index.data(BrowserTableModel::KeyRole).toString() == QLatin1String("profile.png"))
                at = table->visualRect(index).bottomLeft() + QPoint(60, -4);
        }
        menu->popup(table->viewport()->mapToGlobal(at));
        if (waitUntil([&] { return menu->isVisible(); })) {
            shoot(QStringLiteral("40-browser-context-menu"), menu, true);
        } else {
            fail("the context menu did not open");
        }
        menu->hide();
        menu->deleteLater();
    }
}

BrowserView* startSilentListing(ContentView& content, const QUuid& account) {
    BrowserView* view = browse(content, account, "backups", "databases/");
    if (!view) {
        std::fprintf(stderr, "screenshots: the backups bucket did not open\n");
        return nullptr;
    }
    peerControl(
        "POST", "/faults",
        R"({"method":"GET","path":"/backups","query":"prefix=databases/","action":"stall"})");
    view->model().reload();
    // Taken once the request has reached the peer: no later listing can meet the fault.
    if (!waitUntil([] { return peerControl("GET", "/faults") == "[]"; })) {
        std::fprintf(stderr, "screenshots: the silent listing did not reach the peer\n");
        peerControl("DELETE", "/faults");
        return nullptr;
    }
    return view;
}

void shootTimedOutFolder(BrowserView* view, const std::function<void(const QString& name)>& shoot) {
    if (waitUntil([&] { return view->model().error().has_value(); }, 90'000)) {
        QTest::qWait(200);
        shoot(QStringLiteral("41-browser-timed-out-folder"));
    } else {
        std::fprintf(stderr, "screenshots: the stalled listing did not time out\n");
    }
}

}  // namespace vandrel::testing

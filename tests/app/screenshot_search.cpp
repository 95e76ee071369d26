/*
 * Shoots the demo's photos bucket while a search for "beach" is running, and again after it has
 * run to the end. The peer is told to stall GETs on /photos with prefix=archive/, so the search
 * keeps running with partial results. That fault is removed after the search is stopped, and the
 * reload searches again with every folder answering. Failures print and carry on, except when no
 * browser view appears at all.
 */
#include "screenshot_search.hpp"

#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "browser/browser_actions.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/folder_search.hpp"
#include "peer.hpp"
#include "preview/browser_preview.hpp"
#include "preview/preview_pane.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"

namespace vandrel::testing {

namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

void fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
}

}  // namespace

void shootSearch(ContentView& content, const QUuid& account,
                 const std::function<void(const QString& name)>& shoot) {
    content.setSelection(BucketRef{account, QStringLiteral("photos")});
    auto* view = qobject_cast<BrowserView*>(content.detail()->browser());
    if (!view) {
        fail("the photos bucket did not open");
        return;
    }
    view->model().open(QString());
    QTest::qWait(50);
    if (!waitUntil([&] { return !view->model().isLoading(); })) fail("photos did not list");
    FolderSearch& search = view->model().search();

    // The listing of "archive/" waits at the peer: the search runs on with what it has found.
    peerControl("POST", "/faults",
                R"({"method":"GET","path":"/photos","query":"prefix=archive/","action":"stall"})");
    view->filterField()->setText(QStringLiteral("beach"));
    view->startSearch();
    // At least three results must have arrived while the search is still running.
    if (waitUntil([&] { return search.isRunning() && search.results().size() >= 3; })) {
        // Four delivery intervals let the results found so far reach the list before the shot.
        QTest::qWait(4 * FolderSearch::kDeliveryIntervalMs);
        shoot(QStringLiteral("42-browser-search-running"));
    } else {
        fail("the search did not find its first matches");
    }
    search.stop();
    peerControl("DELETE", "/faults");

    // Searched again, to the end, with a match selected.
    view->actions().reload->trigger();
    if (!waitUntil([&] { return !search.isRunning(); })) fail("the search did not end");
    view->selectKeys({QStringLiteral("2024/trips/iceland/black-sand-beach.jpg")});
    // Waiting past the pane's follow delay lets the preview start loading the selected match
    // before its loading is awaited.
    QTest::qWait(PreviewPane::kFollowDelayMs + 100);
    if (BrowserPreview* preview = BrowserPreview::of(*view))
        waitUntil([&] { return !preview->pane()->isLoading(); });
    QTest::qWait(150);
    shoot(QStringLiteral("43-browser-search-results"));
    view->filterField()->clear();
}

}  // namespace vandrel::testing

/*
 * Puts a generated PNG and a markdown text into the peer's demo buckets, then for each of the two
 * shoots the browser's preview pane and then the preview window. preview() selects the bucket,
 * opens the folder, waits until the listing of that exact prefix has loaded, selects the key and
 * waits for the pane's contentShown signal. Only then is the pane shot, and the controller is
 * asked to open the window for the selected entry. A state that does not appear within 20 s prints
 * a message and the loop moves on to the next entry.
 */
#include "screenshot_preview.hpp"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "preview/browser_preview.hpp"
#include "preview/preview_controller.hpp"
#include "preview/preview_pane.hpp"
#include "preview/preview_window.hpp"
#include "peer.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"

namespace vandrel::testing {

namespace {

bool waitUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
    return QTest::qWaitFor(done, milliseconds);
}

// A small landscape: sky, sun, hills and water.
QByteArray picture() {
    // The scene is painted at fixed coordinates on a 960×640 canvas, so every run uploads the same
    // image.
    QImage image(960, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x2b, 0x5d, 0x9c));
    sky.setColorAt(1, QColor(0xf4, 0xb9, 0x7a));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xe2, 0x9a));
    painter.drawEllipse(QPointF(640, 330), 70, 70);
    QPainterPath hills;
    hills.moveTo(0, 420);
    hills.cubicTo(200, 300, 360, 330, 520, 410);
    hills.cubicTo(680, 330, 820, 350, 960, 400);
    hills.lineTo(960, 640);
    hills.lineTo(0, 640);
    painter.setBrush(QColor(0x3d, 0x5a, 0x4a));
    painter.drawPath(hills);
    QLinearGradient sea(0, 430, 0, 640);
    sea.setColorAt(0, QColor(0x2f, 0x6f, 0x8f));
    sea.setColorAt(1, QColor(0x12, 0x34, 0x4d));
    painter.fillRect(QRect(0, 450, 960, 190), sea);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The text put as documents/release notes.md with type text/markdown.
const char kNotes[] =
    "# Release notes\n"
    "\n"
    "## 2.4.0\n"
    "\n"
    "- Faster listing of large folders (pages of 1000 keys).\n"
    "- Previews of images and text files beside the folder.\n"
    "- Preview opens the selected file in a window of its own.\n"
    "\n"
    "## 2.3.1\n"
    "\n"
    "- Uploads resume after a dropped connection.\n"
    "- Links copied after an upload keep the file name.\n";

// The browser of `bucket` at `prefix` with `key` selected, once the pane shows its preview.
BrowserView* preview(ContentView& content, const QUuid& account, const QString& bucket,
                     const QString& prefix, const QString& key) {
    content.setSelection(BucketRef{account, bucket});
    auto* view = qobject_cast<BrowserView*>(content.detail()->browser());
    // Returns null when no BrowserPreview is attached to the view.
    if (!view || !BrowserPreview::of(*view)) return nullptr;
    view->model().open(prefix);
    QTest::qWait(50);
    if (!waitUntil(
            [&] { return !view->model().isLoading() && view->model().prefix() == prefix; })) {
        return nullptr;
    }
    // The spy is made before the selection changes, so a contentShown emitted right away is not
    // missed.
    QSignalSpy shown(BrowserPreview::of(*view)->pane(), &PreviewPane::contentShown);
    view->selectKeys({key});
    if (!waitUntil([&] { return !shown.isEmpty(); })) return nullptr;
    QTest::qWait(300);
    return view;
}

}  // namespace

void shootPreview(ContentView& content, const QUuid& account,
                  const std::function<void(const QString& name, QWidget* top)>& shoot) {
    auto fail = [](const char* what) { std::fprintf(stderr, "screenshots: %s\n", what); };
    const kestovar::R2Client client = peerClient();
    client.putObject("photos", "2024/harbour.png", picture().toStdString(), "image/png");
    client.putObject("backups", "documents/release notes.md", kNotes, "text/markdown");

    // One entry per file: where it lives, and the names of its pane picture and its window
    // picture.
    struct Shot {
        const char* bucket;
        const char* prefix;
        const char* key;
        const char* pane;
        const char* window;
    };
    const Shot shots[] = {
        {"photos", "2024/", "2024/harbour.png", "27-browser-preview-image", "25-preview-window-image"},
        {"backups", "documents/", "documents/release notes.md", "28-browser-preview-text",
         "26-preview-window-text"},
    };
    for (const Shot& shot : shots) {
        BrowserView* view = preview(content, account, shot.bucket, shot.prefix, shot.key);
        if (!view) {
            fail("a preview did not appear");
            continue;
        }
        shoot(QString::fromLatin1(shot.pane), nullptr);
        PreviewController* controller = BrowserPreview::of(*view)->controller();
        // value(0) returns a default Entry instead of failing when nothing is selected.
        view->preview(view->selectedEntries().value(0));
        if (!waitUntil(
                [&] { return controller->window()->isVisible() && !controller->isPreparing(); })) {
            fail("the preview window did not open");
            continue;
        }
        QTest::qWait(200);
        shoot(QString::fromLatin1(shot.window), controller->window());
        // The window is closed, so the next entry starts with it hidden.
        controller->window()->close();
    }
}

}  // namespace vandrel::testing

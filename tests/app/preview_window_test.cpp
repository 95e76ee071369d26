// The preview command and its window against the peer: an image and a text file shown large,
// Space and Esc, overlapping commands, and objects above 20 MiB (the question, the progress
// dialog and its Cancel).
#include "preview/preview_window.hpp"

#include <QBuffer>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>

#include "preview/preview_cache.hpp"
#include "preview/preview_controller.hpp"
#include "preview/preview_image_view.hpp"
#include "preview/preview_overlay.hpp"
#include "browser_peer_fixture.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// Objects of 20 MiB and more take a while on a loaded machine.
constexpr int kLargeWaitMs = 120'000;

class PreviewWindowTest : public BrowserPeerTest {
protected:
    // The base fixture is set up before the model is made from it. The browser widget is shown at
    // 600×400 and becomes the parent of the controller, whose constructor takes the model by
    // reference.
    void SetUp() override {
        BrowserPeerTest::SetUp();
        model = makeModel();
        browser.resize(600, 400);
        browser.show();
        controller = std::make_unique<PreviewController>(*model, &browser);
    }
    void TearDown() override {
        // The controller is destroyed here, before the base TearDown, and not later with the other
        // members.
        controller.reset();
        BrowserPeerTest::TearDown();
    }

    // Looks up the row for `key` through the fixture's listedRow on the current model, so the key
    // must be in the folder that is listed now.
    Entry row(const QString& key) { return listedRow(*model, key); }
    PreviewWindow& window() { return *controller->window(); }
    // Polls until the window is visible, shows `entry` and the controller has stopped preparing.
    // It returns false if that does not happen within `milliseconds`.
    bool shows(const Entry& entry, int milliseconds = kWaitMs) {
        return QTest::qWaitFor(
            [&] {
                return window().isVisible() && window().entry() == entry &&
                       !controller->isPreparing();
            },
            milliseconds);
    }
    // Searches every top-level widget and its descendants for a visible T with this object name.
    // When several match, the last one found wins. It returns null after kWaitMs.
    template <typename T>
    T* visibleChild(const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // A dialog can itself be a top-level widget, and findChildren does not include the
                // object it is called on, so the top widget is checked on its own as well.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* candidate = qobject_cast<T*>(top);
                        candidate && candidate->objectName() == name && candidate->isVisible())
                        found = candidate;
                    for (T* child : top->findChildren<T*>(name)) {
                        if (child->isVisible()) found = child;
                    }
                }
                return found != nullptr;
            },
            kWaitMs);
        return found;
    }

    // Members are destroyed in reverse order (controller, model, browser), so the controller never
    // outlives the model it refers to.
    QWidget browser;
    std::unique_ptr<BrowserModel> model;
    std::unique_ptr<PreviewController> controller;
};

TEST_F(PreviewWindowTest, ShowsAnImageAndATextFileAndClosesWithSpaceOrEsc) {
    // An 800×600 image is encoded as PNG in memory and put to the peer as shot.png.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    put("shot.png", png.toStdString());
    put("notes/read me.md", "# Read me\n");
    // The row for shot.png is taken while the root is listed, before notes/ is opened.
    const Entry shot = row("shot.png");
    model->open("notes/");
    const Entry notes = row("notes/read me.md");

    // Two changes are expected for one preview: preparing starts, then ends.
    QSignalSpy preparing(controller.get(), &PreviewController::preparingChanged);
    controller->toggle(shot);
    // toggle() starts preparing at once, before any fetch completes.
    EXPECT_TRUE(controller->isPreparing());
    ASSERT_TRUE(shows(shot));
    EXPECT_EQ(window().kind(), PreviewContent::Kind::image);
    // The pixmap keeps the image's full 800×600 size.
    EXPECT_EQ(window().findChild<PreviewImageView*>("previewWindowImage")->pixmap().size(),
              QSize(800, 600));
    EXPECT_EQ(window().windowTitle(), "shot.png");
    EXPECT_EQ(preparing.count(), 2);
    // file() is the local copy the window shows.
    EXPECT_TRUE(QFile::exists(window().file()));

    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());

    controller->toggle(notes);
    ASSERT_TRUE(shows(notes));
    EXPECT_EQ(window().kind(), PreviewContent::Kind::text);
    EXPECT_EQ(window().findChild<QPlainTextEdit*>("previewWindowText")->toPlainText(),
              "# Read me\n");
    // Space is sent to the text edit itself, so the edit must not swallow it.
    QTest::keyClick(window().findChild<QPlainTextEdit*>("previewWindowText"), Qt::Key_Space);
    EXPECT_FALSE(window().isVisible());

    // Space in the browser while the window is open closes it.
    controller->toggle(notes);
    ASSERT_TRUE(shows(notes));
    // A second toggle of the entry already shown closes the window without preparing again.
    controller->toggle(notes);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(controller->isPreparing());
}

TEST_F(PreviewWindowTest, OnlyTheNewestCommandOpensTheWindowAndEndsPreparing) {
    put("a.txt", "first");
    put("b.txt", "second");
    const Entry a = row("a.txt");
    const Entry b = row("b.txt");
    // The overlay is drawn over the browser while the controller is preparing.
    PreviewOverlay overlay(*controller, &browser);

    // The peer holds the next GET of a.txt until release(); isHolding() turns true once that
    // request has arrived.
    session->holdNext("GET", {"a.txt"});
    controller->preview(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    EXPECT_TRUE(overlay.isVisible());

    session->holdNext("GET", {"b.txt"});
    // The preview of b supersedes the one for a while a's fetch is still held.
    controller->preview(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    // The first command has ended (stopped by the second): it neither opens the window nor
    // ends "Preparing preview…", which belongs to the newest command.
    QTest::qWait(400);
    // After 400 ms the superseded command still has not opened the window.
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(controller->isPreparing());
    EXPECT_TRUE(overlay.isVisible());

    session->release();
    ASSERT_TRUE(shows(b));
    EXPECT_EQ(window().findChild<QPlainTextEdit*>("previewWindowText")->toPlainText(), "second");
    EXPECT_FALSE(overlay.isVisible());

    // A cancelled command opens nothing either, however its fetch ends.
    window().close();
    session->holdNext("GET", {"a.txt"});
    controller->preview(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    // cancel() ends preparing at once, even though the fetch is still held at the peer.
    controller->cancel();
    EXPECT_FALSE(controller->isPreparing());
    session->release();
    // This gives the released fetch time to finish before checking that it opened nothing.
    QTest::qWait(400);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(PreviewWindowTest, LargeObjectsAskShowProgressAndCanBeCancelled) {
    // The object is 20'971'521 bytes, one byte above 20 MiB (20 × 1024 × 1024 = 20'971'520).
    putLarge("video.bin", 20'971'521, kWaitMs);
    const Entry video = row("video.bin");
    // This is the path where the cache would keep this object. It is used below to check that no
    // file is left behind and that the full size arrives.
    const QString file = PreviewCache::fileFor(PreviewCache::root(), model->bucket(), video);

    // Above the size that asks: "Cancel" sends nothing.
    controller->setAskAbove(20'000'000);
    // With the threshold at 20'000'000 bytes, the 20'971'521-byte object is above it, so the
    // question opens before anything is sent.
    controller->preview(video);
    auto* question = visibleChild<QMessageBox>("previewLargeQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(controller->isPreparing());
    question->findChild<QPushButton*>("previewLargeQuestionCancel")->click();
    EXPECT_FALSE(controller->isPreparing());
    // sent() counts requests that reached the peer: no GET was made.
    EXPECT_EQ(sent("GET", "video.bin"), 0);

    // Below it: a progress dialog whose Cancel stops the download and leaves no file.
    controller->setAskAbove(PreviewController::kDefaultAskAbove);
    // With the default threshold the test expects no question, only the progress dialog.
    session->holdNext("GET", {"video.bin"});
    controller->preview(video);
    auto* progress = visibleChild<QProgressDialog>("previewProgress");
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    // The progress dialog's only push button is its Cancel.
    ASSERT_NE(progress->findChild<QPushButton*>(), nullptr);
    progress->findChild<QPushButton*>()->click();
    EXPECT_FALSE(controller->isPreparing());
    // Cancelling ends the held request at the peer as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isHolding(); }, kWaitMs));
    QTest::qWait(300);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(QFile::exists(file));
    // No file is left in the cache folder, hidden partial files included.
    EXPECT_TRUE(QDir(QFileInfo(file).path())
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    // Let through, the object is shown (as its icon: it is not an image or text).
    controller->preview(video);
    // The full download gets the longer wait.
    ASSERT_TRUE(shows(video, kLargeWaitMs));
    EXPECT_EQ(window().kind(), PreviewContent::Kind::icon);
    EXPECT_EQ(QFileInfo(file).size(), 20'971'521);
    // The progress dialog is gone once the download has finished.
    EXPECT_EQ(controller->progressDialog(), nullptr);
}

}  // namespace
}  // namespace vandrel

// The preview column and the preview command inside a browser view: the pane follows the
// table's selection, Space opens and closes the preview window, Return on a file opens it,
// and "Preparing preview…" covers the table while the newest command runs.
#include <QAction>
#include <QPlainTextEdit>

#include "preview/browser_preview.hpp"
#include "preview/preview_controller.hpp"
#include "preview/preview_pane.hpp"
#include "preview/preview_window.hpp"
#include "browser_view_fixture.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

using PreviewInViewTest = BrowserViewTest;

TEST_F(PreviewInViewTest, ThePaneFollowsTheTableAndSpaceTogglesTheWindow) {
    put("a.txt", "alpha");
    put("b.txt", "beta");
    put("docs/c.txt", "gamma");
    BrowserView& shown = openView();
    PreviewPane* pane = BrowserPreview::of(shown)->pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());

    select({"a.txt"});
    auto* text = pane->findChild<QPlainTextEdit*>("previewText");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible() && text->toPlainText() == "alpha"; },
                                kWaitMs));
    select({"a.txt", "b.txt", "docs/"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->shownSelection().size() == 3; }, kWaitMs));

    PreviewController* controller = BrowserPreview::of(shown)->controller();
    PreviewWindow* window = controller->window();
    session->holdNext("GET", {"b.txt"});
    select({"b.txt"});
    shown.actions().preview->trigger();  // Space
    EXPECT_TRUE(waitFor<QWidget>("previewPreparing") != nullptr);
    session->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kWaitMs));
    EXPECT_EQ(window->entry().key, "b.txt");
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("previewWindowText")->toPlainText(), "beta");
    EXPECT_EQ(findVisible<QWidget>("previewPreparing"), nullptr);

    shown.actions().preview->trigger();  // Space again
    EXPECT_FALSE(window->isVisible());

    select({"a.txt"});
    shown.actions().open->trigger();  // Return on a file
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kWaitMs));
    EXPECT_EQ(window->entry().key, "a.txt");

    // Space with only a folder selected does nothing.
    window->close();
    select({"docs/"});
    shown.actions().preview->trigger();
    QTest::qWait(200);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->isPreparing());
}

}  // namespace
}  // namespace vandrel

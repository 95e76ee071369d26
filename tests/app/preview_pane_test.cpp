// The preview column against the peer: images and text from the bucket, the 20 MiB rule, the
// placeholder and summary, a hidden pane, and a change of selection stopping a running load.
#include "preview/preview_pane.hpp"

#include <QBuffer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "preview/preview_box.hpp"
#include "preview/preview_single.hpp"
#include "browser_peer_fixture.hpp"
#include "shared/line_limited_label.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// Objects of 20 MiB and more take a while on a loaded machine.
constexpr int kLargeWaitMs = 120'000;

// Each test builds a model on the peer fixture. The pane is made on first use, so objects can be
// put and listed before it exists.
class PreviewPaneTest : public BrowserPeerTest {
protected:
    void SetUp() override {
        BrowserPeerTest::SetUp();
        model = makeModel();
    }

    Entry row(const QString& key) { return listedRow(*model, key); }

    // Selects the rows and waits until the pane shows what their preview came to.
    PreviewContent show(const QList<Entry>& entries, int milliseconds = kWaitMs) {
        // The spy is attached before setSelection, so an emission during the call is not missed.
        // On timeout the EXPECT fails and an empty PreviewContent is returned.
        QSignalSpy shown(&pane(), &PreviewPane::contentShown);
        pane().setSelection(entries);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, milliseconds));
        return shown.isEmpty() ? PreviewContent() : shown.last().at(0).value<PreviewContent>();
    }

    // The pane is shown at a fixed size, because a hidden pane fetches nothing until it is shown,
    // as the last test checks.
    PreviewPane& pane() {
        if (!pane_) {
            pane_ = std::make_unique<PreviewPane>(*model);
            pane_->resize(320, 640);
            pane_->show();
        }
        return *pane_;
    }
    QString shownText(const char* name) const { return pane_->findChild<QLabel*>(name)->text(); }
    // A widget that was never created counts as not visible. isVisibleTo judges visibility
    // relative to the pane, so the state of the pane's own window does not matter.
    bool visible(const char* name) const {
        auto* widget = pane_->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(pane_.get());
    }

    std::unique_ptr<BrowserModel> model;
    std::unique_ptr<PreviewPane> pane_;
};

QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(PreviewPaneTest, ShowsAnImageAndATextFileFromTheBucket) {
    put("photo.png", pngBytes().toStdString());
    put("notes.MD", "# Notes\nüber alles\n");
    const Entry photo = row("photo.png");
    const Entry notes = row("notes.MD");

    PreviewContent image = show({photo});
    ASSERT_EQ(image.kind, PreviewContent::Kind::image);
    EXPECT_EQ(image.image.size(), QSize(40, 30));
    EXPECT_EQ(pane().single()->box()->kind(), PreviewContent::Kind::image);
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("previewName")->fullText(), "photo.png");
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("detailKey")->fullText(), "photo.png");
    EXPECT_TRUE(visible("previewButton"));

    PreviewContent text = show({notes});
    ASSERT_EQ(text.kind, PreviewContent::Kind::text);
    EXPECT_EQ(pane().findChild<QPlainTextEdit*>("previewText")->toPlainText(),
              QString::fromUtf8("# Notes\nüber alles\n"));
    EXPECT_FALSE(visible("previewTruncated"));
    // "# Notes\n" is 8 bytes and "über alles\n" is 12, since ü takes two bytes in UTF-8, which
    // makes 20.
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("detailSize")->fullText(), "20 bytes");
    EXPECT_TRUE(visible("detailModified"));

    // Chosen again, the copy in the cache is shown without a request.
    const int gets = sent("GET", "photo.png");
    EXPECT_EQ(show({photo}).kind, PreviewContent::Kind::image);
    EXPECT_EQ(sent("GET", "photo.png"), gets);

    // Preview and Copy Link ask for the object shown.
    QSignalSpy previewed(&pane(), &PreviewPane::previewRequested);
    QSignalSpy copyLink(&pane(), &PreviewPane::copyLinkRequested);
    pane().findChild<QPushButton*>("previewButton")->click();
    pane().findChild<QPushButton*>("previewCopyLink")->click();
    ASSERT_EQ(previewed.count(), 1);
    ASSERT_EQ(copyLink.count(), 1);
    EXPECT_EQ(previewed.first().at(0).value<Entry>(), photo);
    EXPECT_EQ(copyLink.first().at(0).value<Entry>(), photo);
}

TEST_F(PreviewPaneTest, ExactlyTwentyMiBIsFetchedAndOneByteMoreIsNot) {
    putLarge("big.log", 20'971'520, kLargeWaitMs);
    putLarge("bigger.log", 20'971'521, kLargeWaitMs);
    const Entry big = row("big.log");
    const Entry bigger = row("bigger.log");
    ASSERT_EQ(big.size, 20'971'520);
    ASSERT_EQ(bigger.size, 20'971'521);

    // 131,072 is the 128 KiB text excerpt. The rest of the 20 MiB is not shown, so truncated is
    // set.
    PreviewContent text = show({big}, kLargeWaitMs);
    ASSERT_EQ(text.kind, PreviewContent::Kind::text);
    EXPECT_TRUE(text.truncated);
    EXPECT_EQ(text.text.size(), 131'072);
    EXPECT_TRUE(visible("previewTruncated"));
    // A large object arrives as byte ranges, so count that it was fetched at all.
    EXPECT_GE(sent("GET", "big.log"), 1);

    // One byte over 20 MiB is decided from the listed size alone, so no GET is sent and the icon
    // with its note is shown. The Preview button stays, so the object can still open in its own
    // window.
    EXPECT_EQ(show({bigger}).kind, PreviewContent::Kind::icon);
    EXPECT_EQ(sent("GET", "bigger.log"), 0);
    EXPECT_EQ(shownText("previewIconNote"), "Too large to show here. Use Preview to open it in its own window.");
    EXPECT_TRUE(visible("previewButton"));
}

TEST_F(PreviewPaneTest, NothingOneFolderOrSeveralRows) {
    put("docs/a.txt", std::string(1000, 'a'));
    put("b.txt", std::string(2000, 'b'));
    put("c.txt", "c");
    const Entry docs = row("docs/");
    const Entry b = row("b.txt");
    const Entry c = row("c.txt");

    // An empty selection shows the placeholder rather than emitting content, so the test waits for
    // the placeholder to become visible.
    pane().setSelection({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("previewNoSelection"); }, kWaitMs));
    EXPECT_EQ(shownText("previewNoSelectionTitle"), "No Selection");

    // A folder shows as an icon with kind Folder, no size or date rows, and no Preview button.
    EXPECT_EQ(show({docs}).kind, PreviewContent::Kind::icon);
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("detailKind")->fullText(), "Folder");
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("detailSize"), nullptr);
    EXPECT_EQ(pane().findChild<LineLimitedLabel*>("detailModified"), nullptr);
    EXPECT_FALSE(visible("previewButton"));
    EXPECT_FALSE(visible("previewIconNote"));

    pane().setSelection({docs, b, c});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("previewSummary"); }, kWaitMs));
    EXPECT_EQ(shownText("previewSummaryCount"), "3 items");
    // The folder adds nothing to the size, so 2000 + 1 bytes show as "2 KB".
    EXPECT_EQ(shownText("previewSummarySize"), "2 KB");
    EXPECT_TRUE(visible("previewSummarySize"));

    Entry other = Entry::folder("other/");
    // With only folders selected there is no size to sum, so the size label hides, and no GET goes
    // out for a folder key.
    pane().setSelection({docs, other});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownText("previewSummaryCount") == "2 items"; }, kWaitMs));
    EXPECT_FALSE(visible("previewSummarySize"));
    EXPECT_EQ(sent("GET", "docs"), 0);
}

TEST_F(PreviewPaneTest, AChangeOfSelectionStopsTheRunningLoad) {
    put("first.txt", "first");
    put("second.txt", "second");
    const Entry first = row("first.txt");
    const Entry second = row("second.txt");

    QSignalSpy shown(&pane(), &PreviewPane::contentShown);
    // holdNext keeps the first GET pending, so the change of selection lands while that load runs.
    session->holdNext("GET", {"first.txt"});
    pane().setSelection({first});
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    EXPECT_TRUE(pane().isLoading());

    // isLoading drops during setSelection itself, before any event runs.
    pane().setSelection({second});
    EXPECT_FALSE(pane().isLoading()) << "stopped at once, not after the pause";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kWaitMs));
    session->release();
    // 300 ms gives the released first response time to arrive. A count that stays at 1 proves that
    // response is discarded.
    QTest::qWait(300);
    ASSERT_EQ(shown.count(), 1) << "the first file's outcome is never shown";
    EXPECT_EQ(shown.first().at(0).value<PreviewContent>().text, "second");
    EXPECT_EQ(pane().findChild<QPlainTextEdit*>("previewText")->toPlainText(), "second");
}

TEST_F(PreviewPaneTest, AHiddenPaneFetchesNothingUntilItIsShown) {
    put("late.txt", "late");
    const Entry late = row("late.txt");
    pane().hide();
    QSignalSpy shown(&pane(), &PreviewPane::contentShown);
    pane().setSelection({late});
    // Twice the follow delay gives any follow timer time to fire, so the empty checks after it
    // mean something.
    QTest::qWait(PreviewPane::kFollowDelayMs * 2);
    EXPECT_EQ(sent("GET", "late.txt"), 0);
    EXPECT_TRUE(shown.isEmpty());

    // Showing the pane starts the load for the selection that was set while it was hidden.
    pane().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kWaitMs));
    EXPECT_EQ(shown.first().at(0).value<PreviewContent>().text, "late");
}

}  // namespace
}  // namespace vandrel

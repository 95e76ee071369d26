/*
 * Debounces selection changes with the single-shot followTimer_: setSelection() and showEvent()
 * restart it, and when it fires follow() applies pending_ by picking one of three stacked pages.
 * For one row it starts the loader, unless loadedEntry_ already equals that row and is complete or
 * still loading. The loader's finished() sets complete_ and hands the content to PreviewSingle.
 * loadedEntry_ is reset whenever a load is stopped, so the next follow() starts that row again.
 */
#include "preview/preview_pane.hpp"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "preview/preview_loader.hpp"
#include "preview/preview_single.hpp"
#include "preview/preview_summary.hpp"
#include "shared/empty_state.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// Images are decoded for a column of at most 480 pixels on a screen of scale 2.
constexpr QSize kImageBox(1024, 1024);

}  // namespace

PreviewPane::PreviewPane(BrowserModel& model, QWidget* parent)
    : QWidget(parent),
      loader_(new PreviewLoader(model, kImageBox, this)),
      pages_(new QStackedWidget(this)),
      none_(new EmptyState(QStringLiteral("previewNoSelection"),
                           themedIcon(QStringLiteral("view-visible")))),
      summary_(new PreviewSummary),
      single_(new PreviewSingle) {
    setObjectName(QStringLiteral("previewPane"));
    none_->setTitle(tr("No Selection"));
    none_->setDescription(tr("Select a file to preview it."));
    pages_->addWidget(none_);
    pages_->addWidget(summary_);
    pages_->addWidget(single_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    // Restarting a single-shot timer on each change means follow() runs only once changes pause.
    // With three arrow presses 100 ms apart, it fires 200 ms after the last one.
    followTimer_.setSingleShot(true);
    followTimer_.setInterval(kFollowDelayMs);
    connect(&followTimer_, &QTimer::timeout, this, &PreviewPane::follow);
    // Reached only by the load that was not stopped, because the loader drops stopped outcomes.
    connect(loader_, &PreviewLoader::finished, this, [this](const PreviewContent& content) {
        complete_ = true;
        single_->setContent(content);
        emit contentShown(content);
    });
    connect(single_, &PreviewSingle::previewRequested, this, &PreviewPane::previewRequested);
    connect(single_, &PreviewSingle::copyLinkRequested, this, &PreviewPane::copyLinkRequested);
}

void PreviewPane::setSelection(const QList<Entry>& entries) {
    pending_ = entries;
    // The running load is for a row no longer selected alone: stop it now, not after the pause.
    if (loadedEntry_ && !(entries.size() == 1 && entries.first() == *loadedEntry_) &&
        loader_->isRunning()) {
        loader_->stop();
        // Reset so that follow() starts a fresh load if this row is selected alone again.
        loadedEntry_.reset();
    }
    followTimer_.start();
}

bool PreviewPane::isLoading() const {
    return loader_->isRunning();
}

QSize PreviewPane::sizeHint() const {
    return {300, 480};
}

void PreviewPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restarted so a selection given while hidden is applied once the pane is visible.
    followTimer_.start();
}

void PreviewPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followTimer_.stop();
    // Hidden panes fetch nothing: the load starts over when the pane is shown again.
    if (loader_->isRunning()) {
        loader_->stop();
        loadedEntry_.reset();
    }
}

void PreviewPane::follow() {
    if (!isVisible()) return;  // showEvent() follows
    shown_ = pending_;
    if (shown_.size() == 1) {
        const Entry& entry = shown_.first();
        // A row neither complete nor running, such as one whose fetch was cancelled elsewhere,
        // falls through and is loaded again.
        if (loadedEntry_ && *loadedEntry_ == entry && (complete_ || loader_->isRunning())) return;
        loadedEntry_ = entry;
        complete_ = false;
        single_->setEntry(entry);
        pages_->setCurrentWidget(single_);
        loader_->start(entry);
        return;
    }
    // None or several rows: no single-row load may keep running.
    loader_->stop();
    loadedEntry_.reset();
    if (shown_.isEmpty()) {
        pages_->setCurrentWidget(none_);
    } else {
        summary_->setEntries(shown_);
        pages_->setCurrentWidget(summary_);
    }
}

}  // namespace vandrel

/*
 * Every signal from the model and its search leads to refresh(), which rebuilds the spinner, the
 * text, the error and both buttons from the current state, so the widgets never hold state of
 * their own. refresh() takes one of two paths: while the search is active it shows the search's
 * progress and returns early, and otherwise it counts the listed rows. listedPrefix_ records which
 * folder the held rows belong to. A prefix change alone leaves it behind, which makes the bar say
 * "Loading…" until entriesReplaced brings the new folder's rows. The static text builders need no
 * instance.
 */
#include "browser/browser_status_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "browser/browser_model.hpp"
#include "browser/folder_search.hpp"
#include "shared/busy_indicator.hpp"
#include "shared/display_units.hpp"
#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

BrowserStatusBar::BrowserStatusBar(BrowserModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      spinner_(new BusyIndicator(this, 14)),
      text_(new SecondaryLabel({}, this)),
      warningIcon_(new QLabel(this)),
      error_(new QLabel(this)),
      loadMore_(new QPushButton(tr("Load More"), this)),
      stopSearch_(new QPushButton(tr("Stop"), this)) {
    // With no rows held, listedPrefix_ stays empty, so a non-empty prefix shows "Loading…" until
    // the first answer arrives.
    if (!model_.entries().isEmpty()) listedPrefix_ = model_.prefix();
    setObjectName(QStringLiteral("browserStatusBar"));
    spinner_->setObjectName(QStringLiteral("statusSpinner"));
    text_->setObjectName(QStringLiteral("statusText"));
    error_->setObjectName(QStringLiteral("statusPageError"));
    loadMore_->setObjectName(QStringLiteral("loadMoreButton"));
    stopSearch_->setObjectName(QStringLiteral("stopSearchButton"));
    stopSearch_->setToolTip(tr("Stop searching; the items found so far stay"));
    setFixedHeight(height);

    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    // The cast gives the initializer list one element type, QLabel*.
    for (QLabel* label : {static_cast<QLabel*>(text_), error_}) {
        label->setFont(callout);
        // Plain text, so characters in a key or a server's message that look like markup are shown
        // as they are.
        label->setTextFormat(Qt::PlainText);
    }
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A server's error text may be long: shown on one line, whole in the tooltip.
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    warningIcon_->setPixmap(themedIcon(QStringLiteral("dialog-warning")).pixmap(14, 14));
    loadMore_->setFont(callout);
    loadMore_->setFlat(false);
    stopSearch_->setFont(callout);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(spinner_);
    row->addWidget(text_);
    row->addWidget(warningIcon_);
    // Stretch 1 lets the error take the spare width, and its Ignored policy lets it shrink, so the
    // buttons stay at the right edge.
    row->addWidget(error_, 1);
    row->addStretch(0);
    row->addWidget(loadMore_);
    row->addWidget(stopSearch_);

    connect(loadMore_, &QPushButton::clicked, &model_, [this] { model_.loadMore(); });
    connect(&model_, &BrowserModel::loadingChanged, this, &BrowserStatusBar::refresh);
    // listedPrefix_ must be updated before refresh(), or the new folder's counts would still read
    // as "Loading…".
    connect(&model_, &BrowserModel::entriesReplaced, this, [this] {
        listedPrefix_ = model_.prefix();
        refresh();
    });
    connect(&model_, &BrowserModel::prefixChanged, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::entriesAppended, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::errorChanged, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::nextTokenChanged, this, &BrowserStatusBar::refresh);
    FolderSearch& search = model_.search();
    // Stopping changes the search's state, and stateChanged brings the bar up to date; the click
    // itself does not refresh.
    connect(stopSearch_, &QPushButton::clicked, &search, &FolderSearch::stop);
    connect(&search, &FolderSearch::progressChanged, this, &BrowserStatusBar::refresh);
    connect(&search, &FolderSearch::stateChanged, this, &BrowserStatusBar::refresh);
    // The first refresh shows whatever state the model already has when the bar is built.
    refresh();
}

QString BrowserStatusBar::statusText(qsizetype folders, qsizetype objects, bool more,
                                     qsizetype selected) {
    // tr's plural count is an int, hence the casts.
    QString text =
        tr("%1, %2", "folder count, object count")
            .arg(tr("%n folders", nullptr, int(folders)), tr("%n objects", nullptr, int(objects)));
    if (more) text += tr(" (more available)");
    if (selected > 0) text += tr(" · %n selected", nullptr, int(selected));
    return text;
}

QString BrowserStatusBar::searchDuration(double seconds) {
    // One decimal would round 59.95 up to "60.0 s", so from there on the longer format takes over;
    // 4.23 shows as "4.2 s".
    if (seconds < 59.95)
        return tr("%1 s", "seconds, with one decimal").arg(QLocale().toString(seconds, 'f', 1));
    return DisplayUnits::duration(seconds);
}

QString BrowserStatusBar::searchText(int state, qint64 keysSeen, qint64 found, double seconds,
                                     qsizetype selected) {
    // Plural forms take an int; the counts show with the locale's digit grouping (%Ln).
    const int keys = int(std::min<qint64>(keysSeen, INT_MAX));
    const int matches = int(std::min<qint64>(found, INT_MAX));
    const QString foundText = tr("%Ln found", "matches of a search", matches);
    QString text;
    switch (FolderSearch::State(state)) {
        case FolderSearch::State::running:
            text = tr("Searching… %1 · %2", "keys looked at, matches found")
                       .arg(tr("%Ln keys looked at", nullptr, keys), foundText);
            break;
        case FolderSearch::State::failed:
            text = tr("Search failed");
            break;
        case FolderSearch::State::finished:
        case FolderSearch::State::stopped:
        case FolderSearch::State::idle: {
            text = tr("%1 in %2 (%3)", "matches found, keys looked at, time taken")
                       .arg(foundText, tr("%Ln keys", "looked at by a search", keys),
                            searchDuration(seconds));
            // A stopped search reuses the finished line: "Stopped: 37 found in 120,000 keys (4.2
            // s)".
            if (FolderSearch::State(state) == FolderSearch::State::stopped)
                text = tr("Stopped: %1", "what a stopped search found").arg(text);
            break;
        }
    }
    if (selected > 0) text += tr(" · %n selected", nullptr, int(selected));
    return text;
}

void BrowserStatusBar::setSelectionCount(qsizetype count) {
    // An unchanged count would only repeat the same text.
    if (count == selectionCount_) return;
    selectionCount_ = count;
    refresh();
}

QString BrowserStatusBar::text() const {
    return text_->text();
}

QString BrowserStatusBar::pageError() const {
    // isVisibleTo(this) ignores whether the bar itself is shown, so the answer depends only on
    // whether refresh() showed the error.
    return error_->isVisibleTo(this) ? error_->text() : QString();
}

void BrowserStatusBar::refresh() {
    const FolderSearch& search = model_.search();
    // Stop shows only while the search runs, also in search mode after it has finished.
    stopSearch_->setVisible(search.isRunning());
    // While the search is active, the model's own loading and page errors are not shown.
    if (search.isActive()) {
        text_->setText(searchText(int(search.state()), search.keysSeen(), search.found(),
                                  search.elapsedSeconds(), selectionCount_));
        spinner_->setVisible(search.isRunning());
        // A failed first listing is shown in the table's place; a range that failed along
        // the way here, once, while the matches from the rest stay.
        const bool partial = search.failureText() && search.state() != FolderSearch::State::failed;
        const QString error =
            partial ? tr("Some keys couldn't be searched: %1").arg(*search.failureText())
                    : QString();
        error_->setText(error);
        QString tip = error;
        // The tooltip adds the details after a blank line; the label shows only the short text.
        if (partial && !search.failureDetails().isEmpty())
            tip += QStringLiteral("\n\n") + search.failureDetails();
        error_->setToolTip(tip);
        error_->setVisible(partial);
        warningIcon_->setVisible(partial);
        // The rows shown are matches, so there is no page to fetch.
        loadMore_->setVisible(false);
        return;
    }
    qsizetype folders = 0;
    // Adding a bool adds 0 or 1.
    for (const Entry& entry : model_.entries())
        folders += entry.isFolder();
    const qsizetype objects = model_.entries().size() - folders;
    // After moving from "a/" to "b/", prefix "b/" differs from listedPrefix_ "a/" until b's answer
    // replaces the rows, so "Loading…" shows instead of a's counts. The second case covers the
    // first listing of the folder already shown.
    const bool awaitingRows =
        model_.prefix() != listedPrefix_ || (model_.isLoading() && model_.entries().isEmpty());
    text_->setText(awaitingRows
                       ? tr("Loading…")
                       : statusText(folders, objects, model_.canLoadMore(), selectionCount_));
    spinner_->setVisible(model_.isLoading());
    // With rows listed an error can only be a page that failed: the rows stay, and Load More
    // asks for that page again. Without rows the table shows the error instead.
    const bool pageFailed = model_.error() && !model_.entries().isEmpty();
    const QString error =
        pageFailed ? tr("Couldn't load more: %1").arg(*model_.error()) : QString();
    error_->setText(error);
    error_->setToolTip(error);
    error_->setVisible(pageFailed);
    warningIcon_->setVisible(pageFailed);
    loadMore_->setVisible(model_.canLoadMore());
    // The button stays in place while a page loads, but it takes no clicks until that page is
    // done.
    loadMore_->setEnabled(!model_.isLoading());
}

}  // namespace vandrel

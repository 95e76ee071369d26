#include "browser/browser_status_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "browser/browser_model.hpp"
#include "shared/busy_indicator.hpp"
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
      loadMore_(new QPushButton(tr("Load More"), this)) {
    if (!model_.entries().isEmpty()) listedPrefix_ = model_.prefix();
    setObjectName(QStringLiteral("browserStatusBar"));
    spinner_->setObjectName(QStringLiteral("statusSpinner"));
    text_->setObjectName(QStringLiteral("statusText"));
    error_->setObjectName(QStringLiteral("statusPageError"));
    loadMore_->setObjectName(QStringLiteral("loadMoreButton"));
    setFixedHeight(height);

    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    for (QLabel* label : {static_cast<QLabel*>(text_), error_}) {
        label->setFont(callout);
        label->setTextFormat(Qt::PlainText);
    }
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A server's error text may be long: shown on one line, whole in the tooltip.
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    warningIcon_->setPixmap(themedIcon(QStringLiteral("dialog-warning")).pixmap(14, 14));
    loadMore_->setFont(callout);
    loadMore_->setFlat(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(spinner_);
    row->addWidget(text_);
    row->addWidget(warningIcon_);
    row->addWidget(error_, 1);
    row->addStretch(0);
    row->addWidget(loadMore_);

    connect(loadMore_, &QPushButton::clicked, &model_, [this] { model_.loadMore(); });
    connect(&model_, &BrowserModel::loadingChanged, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::entriesReplaced, this, [this] {
        listedPrefix_ = model_.prefix();
        refresh();
    });
    connect(&model_, &BrowserModel::prefixChanged, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::entriesAppended, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::errorChanged, this, &BrowserStatusBar::refresh);
    connect(&model_, &BrowserModel::nextTokenChanged, this, &BrowserStatusBar::refresh);
    refresh();
}

QString BrowserStatusBar::statusText(qsizetype folders, qsizetype objects, bool more,
                                     qsizetype selected) {
    QString text =
        tr("%1, %2", "folder count, object count")
            .arg(tr("%n folders", nullptr, int(folders)), tr("%n objects", nullptr, int(objects)));
    if (more) text += tr(" (more available)");
    if (selected > 0) text += tr(" · %n selected", nullptr, int(selected));
    return text;
}

void BrowserStatusBar::setSelectionCount(qsizetype count) {
    if (count == selectionCount_) return;
    selectionCount_ = count;
    refresh();
}

QString BrowserStatusBar::text() const {
    return text_->text();
}

QString BrowserStatusBar::pageError() const {
    return error_->isVisibleTo(this) ? error_->text() : QString();
}

void BrowserStatusBar::refresh() {
    qsizetype folders = 0;
    for (const Entry& entry : model_.entries())
        folders += entry.isFolder();
    const qsizetype objects = model_.entries().size() - folders;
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
    loadMore_->setEnabled(!model_.isLoading());
}

}  // namespace vandrel

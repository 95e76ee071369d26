/*
 * Wraps a column of PreviewBox, the name label, details and a button row in a vertical scroll
 * area. setEntry() resets every part for a new row. setContent() later fills only the box, using
 * the stored entry_. The buttons emit their requests with entry_ read at click time, so they refer
 * to the row last given to setEntry().
 */
#include "preview/preview_single.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "preview/preview_box.hpp"
#include "preview/preview_details.hpp"
#include "shared/line_limited_label.hpp"

namespace vandrel {

PreviewSingle::PreviewSingle(QWidget* parent)
    : QScrollArea(parent),
      box_(new PreviewBox),
      name_(new LineLimitedLabel(3)),
      details_(new PreviewDetails),
      buttons_(new QWidget),
      previewButton_(new QPushButton(tr("Preview"))),
      copyLink_(new QPushButton(tr("Copy Link"))) {
    setObjectName(QStringLiteral("previewSingle"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    name_->setObjectName(QStringLiteral("previewName"));
    previewButton_->setObjectName(QStringLiteral("previewButton"));
    copyLink_->setObjectName(QStringLiteral("previewCopyLink"));

    QFont headline = name_->font();
    headline.setWeight(QFont::DemiBold);
    // The name is 1.1 times the inherited size; a 10 pt font becomes 11 pt.
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    name_->setFont(headline);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(previewButton_);
    buttonRow->addWidget(copyLink_);
    buttonRow->addStretch(1);
    connect(previewButton_, &QPushButton::clicked, this, [this] { emit previewRequested(entry_); });
    connect(copyLink_, &QPushButton::clicked, this, [this] { emit copyLinkRequested(entry_); });

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("previewColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(box_);
    layout->addWidget(name_);
    layout->addWidget(details_);
    layout->addWidget(buttons_);
    layout->addStretch(1);
    setWidget(column);
    // Neither the viewport nor the column fills its background, so the pane's background shows
    // through.
    viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
}

void PreviewSingle::setEntry(const Entry& entry) {
    entry_ = entry;
    // An empty PreviewContent replaces the previous row's preview until the loader reports.
    box_->setContent(entry_, PreviewContent());
    name_->setFullText(entry_.name());
    details_->setEntry(entry_);
    // Folders get no Preview or Copy Link buttons.
    buttons_->setVisible(!entry_.isFolder());
    // Each new row starts scrolled to the top.
    verticalScrollBar()->setValue(0);
}

void PreviewSingle::setContent(const PreviewContent& content) {
    box_->setContent(entry_, content);
}

}  // namespace vandrel

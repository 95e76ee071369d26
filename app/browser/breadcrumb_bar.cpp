/*
 * Shows the model's breadcrumbs as a row of buttons in a horizontally scrolled strip, and rebuilds
 * the row whenever the model's prefix changes. Each button opens its crumb's prefix through
 * BrowserModel::open, chevron labels separate the buttons, and the last button is bold. The strip
 * keeps its end in view after each rebuild and resize. Since its scroll bars are hidden, wheel
 * turns scroll it sideways.
 */
#include "browser/breadcrumb_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "browser/browser_model.hpp"
#include "browser/file_icons.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

BreadcrumbBar::BreadcrumbBar(BrowserModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), row_(new QWidget), layout_(new QHBoxLayout(row_)) {
    setObjectName(QStringLiteral("breadcrumbBar"));
    row_->setObjectName(QStringLiteral("breadcrumbRow"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget keeps row_ at least as wide as the viewport; when the crumbs need more
    // room, row_ grows wider and scrolls.
    setWidgetResizable(true);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout_->setContentsMargins(8, 0, 8, 0);
    layout_->setSpacing(2);
    row_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(row_);
    connect(&model_, &BrowserModel::prefixChanged, this, &BreadcrumbBar::rebuild);
    rebuild();
}

void BreadcrumbBar::rebuild() {
    // Removes the old buttons, chevrons and stretch; deleting a button also drops its connection,
    // so a stale button cannot open an old prefix.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    crumbs_.clear();
    const QList<Breadcrumb> path = model_.breadcrumbs();
    const QIcon chevron = themedIcon(QStringLiteral("go-next"));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const Breadcrumb& crumb = path[i];
        if (i > 0) {
            auto* separator = new QLabel(row_);
            // A chevron is numbered after the crumb it precedes, so crumbChevron1 sits between
            // crumb0 and crumb1.
            separator->setObjectName(QStringLiteral("crumbChevron%1").arg(i));
            separator->setPixmap(chevron.pixmap(10, 10));
            separator->setEnabled(false);  // drawn in the muted colour
            layout_->addWidget(separator);
        }
        auto* button = new QToolButton(row_);
        button->setObjectName(QStringLiteral("crumb%1").arg(i));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(i == 0 ? themedIcon(QStringLiteral("drive-harddisk"))
                               : FileIcons::folderIcon());
        button->setIconSize(QSize(16, 16));
        // A folder with an empty name (as in "a//b/") still gets a button: it opens a real
        // ancestor of the folder shown.
        button->setText(crumb.name);
        button->setToolTip(i == 0 ? crumb.name : crumb.prefix);
        // For "a//b/", the empty-named crumb has the prefix "a//", which becomes its accessible
        // name.
        button->setAccessibleName(crumb.name.isEmpty() ? crumb.prefix : crumb.name);
        QFont font = button->font();
        font.setWeight(i == path.size() - 1 ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        connect(button, &QToolButton::clicked, &model_,
                [this, prefix = crumb.prefix] { model_.open(prefix); });
        layout_->addWidget(button);
        crumbs_.append(button);
    }
    // Keeps the crumbs packed to the left when they fit.
    layout_->addStretch(1);
    // After the layout has taken the new width.
    QTimer::singleShot(0, this, &BreadcrumbBar::scrollToEnd);
}

void BreadcrumbBar::scrollToEnd() {
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
}

void BreadcrumbBar::wheelEvent(QWheelEvent* event) {
    // Both wheel directions move the path sideways.
    const QPoint delta = event->angleDelta();
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    // One wheel notch (delta 120) moves 60 pixels; a positive delta moves towards the bucket. The
    // scroll bar clamps the value to its range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
    event->accept();
}

void BreadcrumbBar::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    scrollToEnd();
}

}  // namespace vandrel

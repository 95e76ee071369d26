#include "shell/transfers_popover.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

namespace vandrel {

TransfersPopover::TransfersPopover(QWidget* anchor, QWidget* window)
    : QFrame(window, Qt::Popup), anchor_(anchor), window_(window), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("transfersPopover"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(0);
    // A grip in the corner makes it larger, for a list of thousands; the size it is given
    // stays for the next opening.
    grip_ = new QSizeGrip(this);
    grip_->setObjectName(QStringLiteral("transfersPopoverGrip"));
    layout_->addWidget(grip_, 0, Qt::AlignBottom | Qt::AlignRight);
    setMinimumSize(320, 240);
    resize(380, 320);
}

void TransfersPopover::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (content_) layout_->insertWidget(0, content_, 1);
}

void TransfersPopover::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    if (hiddenAt_.isValid() && hiddenAt_.elapsed() < 250 && anchor_->underMouse()) return;
    openAs(Qt::Popup);
}

void TransfersPopover::openByItself() {
    if (isVisible()) return;
    openAs(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
}

void TransfersPopover::openAs(Qt::WindowFlags flags) {
    setAttribute(Qt::WA_ShowWithoutActivating, (flags & Qt::WindowType_Mask) != Qt::Popup);
    if (windowFlags() != flags) setWindowFlags(flags);
    place();
    show();
}

void TransfersPopover::place() {
    const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
    QSize wanted = size();
    // Never taller or wider than the screen below the button leaves room for.
    if (QScreen* screen = anchor_->screen()) {
        const QRect available = screen->availableGeometry();
        wanted = wanted.boundedTo(QSize(available.width() - 8, available.bottom() - below.y() - 4))
                     .expandedTo(minimumSize());
        if (wanted != size()) resize(wanted);
    }
    QRect frame(QPoint(below.x() - width() / 2, below.y() + 2), size());
    if (window_) {
        // Inside the window's width where it can be.
        const QRect area = QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
        if (frame.right() > area.right()) frame.moveRight(area.right() - 4);
        if (frame.left() < area.left()) frame.moveLeft(area.left() + 4);
    }
    move(frame.topLeft());
}

void TransfersPopover::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The panel (no grab) closes on a click elsewhere in its window, or when the window moves.
    if (!isPopup()) qApp->installEventFilter(this);
    emit openChanged(true);
}

void TransfersPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    qApp->removeEventFilter(this);
    hiddenAt_.start();
    emit openChanged(false);
}

bool TransfersPopover::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && window_ && isVisible() && !isPopup()) {
        const bool inWindow = widget->window() == window_;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // The button's own click toggles it.
                if (inWindow && widget != anchor_) hide();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Hide:
                if (widget == window_) hide();
                break;
            default:
                break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace vandrel

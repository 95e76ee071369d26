/*
 * A checkable toolbar button whose paintEvent draws a count badge over the icon after normal
 * painting, only while the count is positive.
 */
#include "shell/transfers_button.hpp"

#include <QPainter>
#include <QPainterPath>

#include "shared/themed_icon.hpp"

namespace vandrel {

TransfersButton::TransfersButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("transfersButton"));
    setText(tr("Transfers"));
    setToolTip(tr("Transfers"));
    setAccessibleName(tr("Transfers"));
    setIcon(themedIcon(QStringLiteral("network-transmit-receive")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCheckable(true);
    setAutoRaise(true);
}

void TransfersButton::setCount(int count) {
    // An equal count returns early, avoiding a repaint.
    if (count_ == count) return;
    count_ = count;
    setAccessibleDescription(count > 0 ? tr("%n active", nullptr, count) : QString());
    update();
}

void TransfersButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (count_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.75);
    font.setBold(true);
    painter.setFont(font);
    const QString text = count_ > 999 ? QStringLiteral("999+") : QString::number(count_);
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 2;
    // At least as wide as tall, so one digit makes a circle.
    const int width = std::max(height, metrics.horizontalAdvance(text) + 8);
    // Over the icon's top-right corner.
    const QSize icon = iconSize();
    const int iconLeft = 4;
    // Centred on the icon's right edge, taking the icon to start 4 pixels in: 16-pixel icon,
    // 14-wide badge gives 4 + 16 - 7 = 13.
    QRect badge(iconLeft + icon.width() - width / 2, 1, width, height);
    if (badge.right() > rect().right()) badge.moveRight(rect().right());
    QPainterPath pill;
    pill.addRoundedRect(badge, height / 2.0, height / 2.0);
    painter.fillPath(pill, QColor(0xd9, 0x30, 0x25));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

}  // namespace vandrel

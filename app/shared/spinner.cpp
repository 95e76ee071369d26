/*
 * Draws a faint ring and a 100-degree arc; a timer started on show and stopped on hide moves the
 * arc 30 degrees every 80 ms and repaints. Size is fixed.
 */
#include "shared/spinner.hpp"

#include <QPainter>

namespace vandrel {

Spinner::Spinner(QWidget* parent, int size) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps per turn, about one turn per second.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width is an eighth of the size, at least 1.5; the box is inset by it so the stroke stays
    // inside the widget.
    const qreal width = std::max(1.5, size_ / 8.0);
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.18);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(box);
    QPen arc(palette().color(QPalette::WindowText), width);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock: 90 - angle_
    // starts at twelve and moves clockwise as angle_ grows, and the negative span draws clockwise
    // from there.
    painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace vandrel

/*
 * Draws twelve spokes around the centre and advances them one step every 80 ms, using a timer that
 * runs only while the widget is shown. Each tick moves step_ forward modulo the spoke count and
 * schedules a repaint. paintEvent fades each spoke by how far it trails the current one.
 */
#include "shared/busy_indicator.hpp"

#include <QPainter>
#include <QStyle>
#include <cmath>

namespace vandrel {

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMs = 80;

}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent, int side) : QWidget(parent), side_(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With side 0 the size stays unset, and sizeHint supplies the style's small icon size.
    if (side_ > 0) setFixedSize(side_, side_);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize BusyIndicator::sizeHint() const {
    const int side =
        side_ > 0 ? side_ : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return {side, side};
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    // The pen is a tenth of the side wide, but never thinner than 1.5 pixels.
    QPen pen(color, std::max<qreal>(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + kSpokes) % kSpokes;
        // Alpha falls in a straight line from 1 for the current spoke to 0.25 for the spoke eleven
        // steps behind: 1 − 0.75·11/11.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // Each spoke runs from 22% to 44% of the side out from the centre, which leaves the middle
        // hollow.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

}  // namespace vandrel

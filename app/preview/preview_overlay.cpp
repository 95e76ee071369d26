/*
 * Draws a rounded translucent panel holding a BusyIndicator and a label, and keeps it centred on
 * its parent widget. An event filter on the parent re-centres it on each resize. The controller's
 * preparingChanged signal either re-centres, shows and raises the panel, or hides it.
 */
#include "preview/preview_overlay.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "preview/preview_controller.hpp"
#include "shared/busy_indicator.hpp"

namespace vandrel {

PreviewOverlay::PreviewOverlay(PreviewController& controller, QWidget* over) : QWidget(over) {
    setObjectName(QStringLiteral("previewPreparing"));
    // Clicks and wheel events go through to the covered widget.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(tr("Preparing preview…"), this);
    label->setObjectName(QStringLiteral("previewPreparingText"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(10);
    row->addWidget(new BusyIndicator(this));
    row->addWidget(label);
    over->installEventFilter(this);
    connect(&controller, &PreviewController::preparingChanged, this, [this](bool preparing) {
        // Placed before it is shown so it never appears at a stale spot, and raised afterwards so
        // siblings created later do not cover it.
        if (preparing) place();
        setVisible(preparing);
        if (preparing) raise();
    });
    setVisible(controller.isPreparing());
    place();
}

bool PreviewOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // Returns the base result, so the resize still reaches the parent.
    return QWidget::eventFilter(watched, event);
}

void PreviewOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor panel = palette().color(QPalette::Window);
    panel.setAlphaF(0.92);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel antialiased outline inside the widget's rect
    // instead of clipping half of it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, panel);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.15);
    painter.setPen(edge);
    painter.drawPath(path);
}

void PreviewOverlay::place() {
    adjustSize();
    const QSize size = sizeHint();
    const QRect room = parentWidget()->rect();
    // Centres the hint size on the parent. For a parent of 800×600 and a hint of 240×60,
    // QRect::center() gives (399, 299), so the top-left corner is (279, 269).
    setGeometry(QRect(room.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

}  // namespace vandrel

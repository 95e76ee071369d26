/*
 * Paints one image, converted once to a pixmap in setImage, centred inside the widget less a
 * margin on each side. It shrinks the image to fit but never enlarges it beyond one image pixel
 * per device pixel.
 */
#include "preview/preview_image_view.hpp"

#include <QPainter>

namespace vandrel {

PreviewImageView::PreviewImageView(int margin, QWidget* parent) : QWidget(parent), margin_(margin) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewImageView::setImage(const QImage& image) {
    pixmap_ = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    update();
}

void PreviewImageView::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    const QRectF room = QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_);
    if (room.isEmpty()) return;
    // Shown at one image pixel per device pixel at most.
    QSizeF size = QSizeF(pixmap_.size()) / devicePixelRatioF();
    if (size.width() > room.width() || size.height() > room.height()) {
        size.scale(room.size(), Qt::KeepAspectRatio);
    }
    QRectF target(QPointF(), size);
    target.moveCenter(room.center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap_, QRectF(pixmap_.rect()));
}

}  // namespace vandrel

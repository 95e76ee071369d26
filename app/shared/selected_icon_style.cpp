#include "shared/selected_icon_style.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <cstdlib>

namespace vandrel {

namespace {

// Channels further apart than this make a pixel coloured rather than grey.
constexpr int kGreyTolerance = 24;

}  // namespace

SelectedIconStyle::SelectedIconStyle(QStyle* base) : QProxyStyle(base) {}

bool SelectedIconStyle::isMonochrome(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    bool visible = false;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) < 16) continue;
            visible = true;
            const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
            if (std::abs(r - g) > kGreyTolerance || std::abs(g - b) > kGreyTolerance ||
                std::abs(r - b) > kGreyTolerance) {
                return false;
            }
        }
    }
    return visible;
}

QPixmap SelectedIconStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                               const QStyleOption* option) const {
    if (mode != QIcon::Selected) return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    const QImage source = pixmap.toImage();
    if (!isMonochrome(source)) return pixmap;
    const QColor colour =
        option ? option->palette.color(QPalette::HighlightedText) : QColor(Qt::white);
    QImage tinted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), colour);
    painter.end();
    QPixmap result = QPixmap::fromImage(tinted);
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    return result;
}

}  // namespace vandrel

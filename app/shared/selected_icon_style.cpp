/*
 * Proxy style with two changes. For a selected icon, generatedIconPixmap asks isMonochrome: a grey
 * icon is filled in the highlighted-text colour, a coloured one is returned unchanged, and other
 * modes go to the base style. drawPrimitive lets the base draw check boxes and radio buttons,
 * then, on a Fusion base with a dark window colour, draws an extra outline over them.
 */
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
    // Converted so every scan line can be read as 32-bit QRgb values whatever the source format.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    bool visible = false;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = line[x];
            // Pixels with alpha below 16 are not counted either way.
            if (qAlpha(pixel) < 16) continue;
            visible = true;
            const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
            // Example: r 120, g 120, b 150 differ by 30 between red and blue, more than 24, so the
            // icon counts as coloured.
            if (std::abs(r - g) > kGreyTolerance || std::abs(g - b) > kGreyTolerance ||
                std::abs(r - b) > kGreyTolerance) {
                return false;
            }
        }
    }
    // An image with no visible pixel is not monochrome, so it is never tinted.
    return visible;
}

QPixmap SelectedIconStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                               const QStyleOption* option) const {
    if (mode != QIcon::Selected) return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    const QImage source = pixmap.toImage();
    // A coloured icon is returned as given, without the base style's blending.
    if (!isMonochrome(source)) return pixmap;
    const QColor colour =
        option ? option->palette.color(QPalette::HighlightedText) : QColor(Qt::white);
    QImage tinted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn keeps each pixel's alpha and replaces its colour with the fill, so only the icon's
    // shape is painted.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), colour);
    painter.end();
    QPixmap result = QPixmap::fromImage(tinted);
    // Carries the source's device pixel ratio over so the result is drawn at the same logical
    // size.
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    return result;
}

void SelectedIconStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool indicator = element == PE_IndicatorCheckBox ||
                           element == PE_IndicatorItemViewItemCheck ||
                           element == PE_IndicatorRadioButton;
    if (!indicator || !option ||
        baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        return;
    }
    const QPalette& palette = option->palette;
    // A window lightness of 128 or more counts as light: Fusion's own outline is left alone.
    if (palette.color(QPalette::Window).lightness() >= 128) return;
    const bool enabled = option->state & State_Enabled;
    QColor edge = palette.color(QPalette::WindowText);
    // Fainter when disabled.
    edge.setAlphaF(enabled ? 0.45f : 0.25f);
    painter->save();
    // Only the circle is antialiased.
    painter->setRenderHint(QPainter::Antialiasing, element == PE_IndicatorRadioButton);
    painter->setPen(edge);
    painter->setBrush(Qt::NoBrush);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(QRectF(option->rect).adjusted(1, 1, -1, -1));
    } else {
        // Shrunk by one so the right and bottom lines of the 1-pixel pen fall inside the rect.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

}  // namespace vandrel

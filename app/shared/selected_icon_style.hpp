// The application's style: the chosen base style, with icons on a selection kept legible.
#pragma once

#include <QProxyStyle>

namespace vandrel {

// Qt draws a selected icon blended with the highlight colour, which fades grey symbolic icons
// into the selection. Here a single-colour (grey) icon is drawn in the selection's text colour,
// as the text beside it is, and a coloured icon is left as it is.
class SelectedIconStyle : public QProxyStyle {
public:
    explicit SelectedIconStyle(QStyle* base);

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;
    // Fusion outlines check boxes and radio buttons in a shade of the window colour, which
    // on a dark palette is all but black on dark grey: there they get an outline in a
    // shade of the text colour.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Whether every visible pixel of `image` is grey (a symbolic icon).
    static bool isMonochrome(const QImage& image);
};

}  // namespace vandrel

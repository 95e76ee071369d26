/*
 * Recolours the label from the application palette: updateColor copies PlaceholderText into
 * WindowText for every colour group, and changeEvent repeats that on each palette change.
 */
#include "shared/secondary_label.hpp"

#include <QApplication>
#include <QEvent>

namespace vandrel {

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    updateColor();
}

void SecondaryLabel::setCaption(bool caption) {
    QFont font = QApplication::font(this);
    // Always starts from the application font, so false puts back the full size.
    if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
    setFont(font);
}

void SecondaryLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // updating_ is set while updateColor runs, because its own setPalette raises a PaletteChange
    // that would call it again.
    if (event->type() == QEvent::PaletteChange && !updating_) updateColor();
}

void SecondaryLabel::updateColor() {
    updating_ = true;
    // The application's palette: views hosting this label (item views) may carry their own.
    const QPalette inherited = QApplication::palette();
    QPalette own = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::WindowText,
                     inherited.color(group, QPalette::PlaceholderText));
    setPalette(own);
    updating_ = false;
}

}  // namespace vandrel

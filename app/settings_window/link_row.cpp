/*
 * Makes a flat push button whose own layout holds an icon, the plain-text title and a caption
 * arrow. The children ignore the mouse, so a click anywhere in the row is the button's clicked
 * signal, which hands url_ to the desktop's URL handler.
 */
#include "settings_window/link_row.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>

#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

LinkRow::LinkRow(const QString& title, const QString& icon, const QUrl& url, QWidget* parent)
    : QPushButton(parent), url_(url) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url.toString());
    setAccessibleName(title);
    auto* image = new QLabel;
    image->setPixmap(themedIcon(icon).pixmap(16, 16));
    auto* text = new QLabel(title);
    // Plain text, so markup characters in a title are shown as they are.
    text->setTextFormat(Qt::PlainText);
    auto* arrow = new SecondaryLabel(QString::fromUtf8("↗"));
    arrow->setCaption(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    row->addWidget(image);
    row->addWidget(text);
    row->addStretch(1);
    row->addWidget(arrow);
    // Clicks anywhere in the row reach the button.
    for (QWidget* child :
         {static_cast<QWidget*>(image), static_cast<QWidget*>(text), static_cast<QWidget*>(arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button has no text of its own, so its size hint does not count the labels. The layout's
    // height keeps the row from being squashed.
    setMinimumHeight(row->sizeHint().height());
    connect(this, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(url_); });
}

}  // namespace vandrel

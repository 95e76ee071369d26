/*
 * Shows one of four pages in a stacked widget: the busy spinner, the image view, the text excerpt,
 * or the icon with an optional note. setContent() picks the page from the content's kind after
 * clearing the image and text, so a hidden page holds no stale preview. paintEvent() draws the
 * faint rounded background behind the pages.
 */
#include "preview/preview_box.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "browser/file_icons.hpp"
#include "preview/preview_image_view.hpp"
#include "preview/preview_text_page.hpp"
#include "shared/busy_indicator.hpp"
#include "shared/secondary_label.hpp"

namespace vandrel {

namespace {

// The height bounds are applied in the constructor; sizeHint()'s height of 240 lies between them.
constexpr int kMinHeight = 180;
constexpr int kMaxHeight = 320;
constexpr int kIconSize = 96;

}  // namespace

PreviewBox::PreviewBox(QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)),
      busy_(new BusyIndicator),
      image_(new PreviewImageView(8)),
      textPage_(new PreviewTextPage({0.9, 10, true}, QStringLiteral("previewText"),
                                    QStringLiteral("previewTruncated"))),
      icon_(new QLabel),
      iconNote_(new SecondaryLabel),
      busyPage_(new QWidget),
      iconPage_(new QWidget) {
    setObjectName(QStringLiteral("previewBox"));
    setMinimumHeight(kMinHeight);
    setMaximumHeight(kMaxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    image_->setObjectName(QStringLiteral("previewImage"));
    icon_->setObjectName(QStringLiteral("previewIcon"));
    iconNote_->setObjectName(QStringLiteral("previewIconNote"));

    auto* busyLayout = new QVBoxLayout(busyPage_);
    busyLayout->addWidget(busy_, 0, Qt::AlignCenter);

    icon_->setAlignment(Qt::AlignCenter);
    iconNote_->setCaption(true);
    iconNote_->setAlignment(Qt::AlignCenter);
    iconNote_->setWordWrap(true);
    auto* iconLayout = new QVBoxLayout(iconPage_);
    iconLayout->setSpacing(8);
    // The stretches above and below centre the icon and its note vertically.
    iconLayout->addStretch(1);
    iconLayout->addWidget(icon_);
    iconLayout->addWidget(iconNote_);
    iconLayout->addStretch(1);

    pages_->addWidget(busyPage_);
    pages_->addWidget(image_);
    pages_->addWidget(textPage_);
    pages_->addWidget(iconPage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

void PreviewBox::setContent(const Entry& entry, const PreviewContent& content) {
    kind_ = content.kind;
    // Cleared on every call, so the previous image or text is released even when the next kind is
    // loading, failed or icon.
    image_->setImage({});
    textPage_->clear();
    switch (content.kind) {
        case PreviewContent::Kind::loading:
            pages_->setCurrentWidget(busyPage_);
            break;
        case PreviewContent::Kind::image:
            image_->setImage(content.image);
            pages_->setCurrentWidget(image_);
            break;
        case PreviewContent::Kind::text:
            textPage_->setExcerpt(content.text, content.truncated);
            pages_->setCurrentWidget(textPage_);
            break;
        case PreviewContent::Kind::failed:
        // Both kinds share the icon page: failed shows the content's message, while icon shows a
        // note only when the entry is too large.
        case PreviewContent::Kind::icon: {
            icon_->setPixmap(FileIcons::icon(entry).pixmap(kIconSize, kIconSize));
            QString note;
            if (content.kind == PreviewContent::Kind::failed) {
                note = content.message;
            } else if (PreviewRules::isTooLarge(entry)) {
                note = tr("Too large to show here. Use Preview to open it in its own window.");
            }
            iconNote_->setText(note);
            // Hiding an empty note leaves the icon centred on its own.
            iconNote_->setVisible(!note.isEmpty());
            pages_->setCurrentWidget(iconPage_);
            break;
        }
    }
}

QSize PreviewBox::sizeHint() const {
    return {300, 240};
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = palette().color(QPalette::WindowText);
    // A 6% alpha of the text colour keeps the background faint on both light and dark palettes.
    faint.setAlphaF(0.06);
    QPainterPath path;
    // The 10-pixel radius rounds the whole widget's rectangle.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, faint);
}

}  // namespace vandrel

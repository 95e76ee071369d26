/*
 * Renders an AccountFormStatus as one row: a spinner, an icon and a label whose text is cut to
 * three lines. setStatus() stores a new status and calls refresh() only when it differs from the
 * one held. refresh() also runs at construction and on every palette or style change, so the
 * tinted icon and the text colour follow light and dark themes. Everything shown is derived from
 * status_ alone: which of spinner and icon is visible, the text, its colour and the icon pixmap.
 */
#include "accounts/account_form_status.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>

#include "shared/busy_indicator.hpp"
#include "shared/line_limited_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

constexpr int kMaxFailedLines = 3;

bool isDark(const QPalette& palette) {
    // A window colour whose HSL lightness is below 128, on the 0–255 scale, counts as dark. For
    // example, lightness 40 picks the lighter green and red.
    return palette.color(QPalette::Window).lightness() < 128;
}

// Green for passed, red for failed, readable on the current palette.
QColor statusColor(AccountFormStatus::Kind kind, const QPalette& palette) {
    const bool dark = isDark(palette);
    if (kind == AccountFormStatus::Kind::passed)
        return dark ? QColor(0x57, 0xd1, 0x63) : QColor(0x1a, 0x7f, 0x37);
    return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc0, 0x1c, 0x28);
}

// The icon drawn in one colour, so a themed symbolic icon takes the status colour.
QPixmap tinted(const QIcon& icon, const QColor& color, int side, qreal ratio) {
    QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
    // A theme without this icon yields a null pixmap. It is returned unpainted, so the label shows
    // no icon.
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and replaces only its colour, so the fill paints just where
    // the icon has pixels and transparent areas stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

}  // namespace

AccountFormStatusView::AccountFormStatusView(QWidget* parent)
    : QWidget(parent),
      spinner_(new BusyIndicator(this)),
      icon_(new QLabel(this)),
      text_(new LineLimitedLabel(kMaxFailedLines, this)) {
    spinner_->setObjectName(QStringLiteral("statusSpinner"));
    icon_->setObjectName(QStringLiteral("statusIcon"));
    text_->setObjectName(QStringLiteral("statusText"));
    icon_->setAlignment(Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(spinner_, 0, Qt::AlignVCenter);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refresh();
}

void AccountFormStatusView::setStatus(const AccountFormStatus& status) {
    // A status with the same kind and text skips refresh() entirely.
    if (status == status_) return;
    status_ = status;
    refresh();
}

void AccountFormStatusView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours and the icon are taken from the palette and style at refresh time, so a theme switch
    // must redo them. Other events are only passed on.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

void AccountFormStatusView::refresh() {
    using Kind = AccountFormStatus::Kind;
    spinner_->setVisible(status_.kind == Kind::testing);
    icon_->setVisible(status_.kind == Kind::passed || status_.kind == Kind::failed);

    QPalette textPalette = palette();
    switch (status_.kind) {
        case Kind::idle:
            text_->setFullText({});
            break;
        case Kind::testing:
            // The "Connecting…" text takes the palette's placeholder colour so it reads as dimmed.
            textPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
            text_->setFullText(tr("Connecting…"));
            break;
        case Kind::passed:
        case Kind::failed: {
            const QColor color = statusColor(status_.kind, palette());
            textPalette.setColor(QPalette::WindowText, color);
            // The icon side follows the style's small-icon size. Passing devicePixelRatioF renders
            // the pixmap at full resolution on high-DPI screens.
            const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            const QIcon icon = themedIcon(status_.kind == Kind::passed
                                              ? QStringLiteral("emblem-ok-symbolic")
                                              : QStringLiteral("dialog-warning-symbolic"));
            icon_->setPixmap(tinted(icon, color, side, devicePixelRatioF()));
            text_->setFullText(status_.text);
            break;
        }
    }
    // Only the label gets the adjusted copy of the palette; the view's own palette stays as it
    // was, so the next refresh starts from it again.
    text_->setPalette(textPalette);
    // Only a failure may be long; the other texts are ours and short.
    if (status_.kind != Kind::failed) text_->setToolTip({});
}

}  // namespace vandrel

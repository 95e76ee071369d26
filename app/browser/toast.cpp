/*
 * A label shown over its parent's bottom centre. show() fades and slides it in and schedules
 * dismiss() after durationMs; dismiss() fades it out and then hides it. serial_ numbers every
 * show(), so a timer or fade left from an older message never hides a newer one. An event filter
 * on the parent re-centres the label when the parent is resized.
 */
#include "browser/toast.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>

namespace vandrel {

namespace {

constexpr int kFadeMs = 180;
constexpr int kSlide = 12;

}  // namespace

Toast::Toast(QWidget* parent)
    : QLabel(parent),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)) {
    setObjectName(QStringLiteral("toast"));
    // Clicks pass through to the table beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(14, 8, 14, 8);
    setGraphicsEffect(opacity_);
    setAutoFillBackground(false);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    setFont(bold);
    // A capsule in the tooltip colours: readable over any table, light or dark.
    setStyleSheet(
        QStringLiteral("QLabel#toast { color: palette(tooltip-text);"
                       " background: palette(tooltip-base);"
                       " border: 1px solid palette(mid); border-radius: 15px; }"));
    fade_->setDuration(kFadeMs);
    hide();
    // The parent is dereferenced here, so a toast needs one. Its resizes then reach eventFilter.
    parent->installEventFilter(this);
}

void Toast::show(const QString& message) {
    const quint64 serial = ++serial_;
    const bool wasVisible = isVisible();
    shown_ = true;
    setText(message);
    adjustSize();
    place();
    raise();
    QLabel::show();
    fade_->stop();
    // A toast replaced while it is visible fades on from its current opacity instead of flashing
    // back to 0.
    fade_->setStartValue(wasVisible ? opacity_->opacity() : 0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    // Slides up from a little below its place.
    auto* slide = new QVariantAnimation(this);
    slide->setDuration(kFadeMs);
    slide->setStartValue(kSlide);
    slide->setEndValue(0);
    // The value runs from 12 to 0 and is passed negated, so the label starts 12 px below its place
    // and rises into it.
    connect(slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& lift) { place(-lift.toInt()); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // The captured serial lets an older show()'s timer find a newer toast and do nothing.
    QTimer::singleShot(durationMs, this, [this, serial] { dismiss(serial); });
}

void Toast::dismiss(quint64 serial) {
    // A newer toast owns the label now.
    if (serial != serial_) return;
    shown_ = false;
    fade_->stop();
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(0.0);
    // Dropping the previous dismissal's handler leaves only this one on finished.
    disconnect(fade_, &QPropertyAnimation::finished, this, nullptr);
    connect(
        fade_, &QPropertyAnimation::finished, this,
        [this, serial] {
            // A show() during the fade-out changes serial_ and sets shown_, so the label stays up.
            if (serial == serial_ && !shown_) hide();
        },
        Qt::SingleShotConnection);
    fade_->start();
}

void Toast::place(int lift) {
    QWidget* area = parentWidget();
    if (!area) return;
    const QSize size = sizeHint();
    resize(size);
    // The label is centred horizontally and sits bottomMargin above the parent's bottom edge; a
    // positive lift raises it.
    move((area->width() - size.width()) / 2, area->height() - bottomMargin - size.height() - lift);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

}  // namespace vandrel

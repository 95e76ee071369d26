/*
 * Lays out a centred column of icon, enlarged demi-bold title, description, caption-style detail
 * and button, with stretch above and below so the group sits in the middle. The detail and the
 * button start hidden. The setters for description, detail and button text each show their widget
 * only while the text is non-empty, so an empty string hides that part. Child objectNames derive
 * from the widget's own name, and a button click is re-emitted as buttonClicked.
 */
#include "shared/empty_state.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/secondary_label.hpp"

namespace vandrel {

EmptyState::EmptyState(const QString& name, const QIcon& icon, QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      title_(new QLabel(this)),
      description_(new SecondaryLabel({}, this)),
      detail_(new SecondaryLabel({}, this)),
      button_(new QPushButton(this)) {
    setObjectName(name);
    title_->setObjectName(name + QStringLiteral("Title"));
    description_->setObjectName(name + QStringLiteral("Description"));
    detail_->setObjectName(name + QStringLiteral("Detail"));
    button_->setObjectName(name + QStringLiteral("Button"));

    // The icon is rendered once, as a 64×64 pixmap.
    icon_->setPixmap(icon.pixmap(64, 64));
    icon_->setAlignment(Qt::AlignCenter);
    // All three text labels show plain text, centred and word-wrapped, so long text breaks into
    // lines instead of widening the widget.
    for (QLabel* label : {title_, description_, static_cast<QLabel*>(detail_)}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    QFont titleFont = title_->font();
    // The title font is 45% larger than the label's default: 10 pt becomes 14.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    detail_->setCaption(true);
    detail_->hide();
    button_->hide();
    connect(button_, &QPushButton::clicked, this, &EmptyState::buttonClicked);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(icon_);
    column->addSpacing(8);
    column->addWidget(title_);
    column->addWidget(description_);
    column->addWidget(detail_);
    column->addSpacing(12);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->setContentsMargins(32, 32, 32, 32);
}

void EmptyState::setTitle(const QString& title) {
    title_->setText(title);
}

void EmptyState::setDescription(const QString& description) {
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
}

void EmptyState::setDescriptionToolTip(const QString& toolTip) {
    description_->setToolTip(toolTip);
}

void EmptyState::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

void EmptyState::setButtonText(const QString& text) {
    button_->setText(text);
    button_->setVisible(!text.isEmpty());
}

void EmptyState::setButtonProminent(bool prominent) {
    button_->setDefault(prominent);
    // A prominent button becomes the default button and is at least 160 by 36 pixels; passing
    // false sets both minimums back to zero.
    button_->setMinimumHeight(prominent ? 36 : 0);
    button_->setMinimumWidth(prominent ? 160 : 0);
}

}  // namespace vandrel

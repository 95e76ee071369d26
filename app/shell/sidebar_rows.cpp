/*
 * Builds the widgets placed on sidebar rows that need controls. Each lays out its children and
 * forwards input as signals, leaving actions to whoever connects them. The header asks for its
 * account menu from both its button and a right-click, each time with a screen position. Object
 * names let the rows and their parts be found by name.
 */
#include "shell/sidebar_rows.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "shared/busy_indicator.hpp"
#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

AccountHeaderRow::AccountHeaderRow(const QString& name, QWidget* parent)
    : QWidget(parent),
      name_(new QLabel(this)),
      spinner_(new BusyIndicator(this, 12)),
      menuButton_(new QToolButton(this)) {
    // Hidden until setBusy(true), so an idle header shows only name and button.
    spinner_->setObjectName(QStringLiteral("accountHeaderSpinner"));
    spinner_->setAccessibleName(tr("Reloading buckets"));
    spinner_->hide();
    setObjectName(QStringLiteral("accountHeader"));
    name_->setObjectName(QStringLiteral("accountHeaderName"));
    menuButton_->setObjectName(QStringLiteral("accountMenuButton"));
    // Plain text, so an account name is shown literally and never parsed as markup.
    name_->setTextFormat(Qt::PlainText);
    name_->setText(name);
    name_->setToolTip(name);
    QFont bold = name_->font();
    bold.setWeight(QFont::DemiBold);
    name_->setFont(bold);
    // With the stretch after the spinner, a long name shrinks to 20 pixels rather than pushing the
    // menu button out.
    name_->setMinimumWidth(20);
    menuButton_->setIcon(themedIcon(QStringLiteral("view-more")));
    menuButton_->setAutoRaise(true);
    menuButton_->setToolTip(tr("Account Actions"));
    menuButton_->setAccessibleName(tr("Account Actions"));
    menuButton_->setIconSize(QSize(16, 16));
    connect(menuButton_, &QToolButton::clicked, this, [this] {
        // The button's bottom-left corner in screen coordinates, so the menu opens just below it.
        emit menuRequested(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 2, 2);
    row->addWidget(name_);
    row->addWidget(spinner_);
    row->addStretch(1);
    row->addWidget(menuButton_);
}

void AccountHeaderRow::setBusy(bool busy) {
    spinner_->setVisible(busy);
}

void AccountHeaderRow::contextMenuEvent(QContextMenuEvent* event) {
    // A right-click gives the cursor's screen position instead.
    emit menuRequested(event->globalPos());
}

LoadingRow::LoadingRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bucketsLoadingRow"));
    auto* spinner = new BusyIndicator(this, 12);
    spinner->setObjectName(QStringLiteral("bucketsLoadingSpinner"));
    auto* text = new SecondaryLabel(tr("Loading buckets…"), this);
    text->setObjectName(QStringLiteral("bucketsLoadingText"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    row->addWidget(spinner);
    row->addWidget(text, 1);
}

PinButtonRow::PinButtonRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusPinRow"));
    auto* button = new QPushButton(tr("Add Bucket by Name…"), this);
    button->setObjectName(QStringLiteral("statusPinButton"));
    QFont small = button->font();
    // 0.85 is the same caption scale the delegate uses for message text.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    button->setFont(small);
    connect(button, &QPushButton::clicked, this, &PinButtonRow::clicked);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 4, 4);
    row->addWidget(button);
    row->addStretch(1);
}

}  // namespace vandrel

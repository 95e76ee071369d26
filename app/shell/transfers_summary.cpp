/*
 * Builds a small widget with a bold title above a centred count line, and keeps that line in step
 * with the transfer center through its activeCountChanged signal.
 */
#include "shell/transfers_summary.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/secondary_label.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

TransfersSummary::TransfersSummary(TransferCenter& transfers, QWidget* parent)
    : QWidget(parent), text_(new SecondaryLabel({}, this)) {
    setObjectName(QStringLiteral("transfersSummary"));
    text_->setObjectName(QStringLiteral("transfersSummaryText"));
    auto* title = new QLabel(tr("Transfers"), this);
    title->setObjectName(QStringLiteral("transfersSummaryTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    text_->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->addWidget(title);
    column->addStretch(1);
    column->addWidget(text_);
    column->addStretch(1);
    connect(&transfers, &TransferCenter::activeCountChanged, this, &TransfersSummary::showCount);
    // The current count is shown right after connecting, so the line has text before the first
    // change arrives.
    showCount(transfers.activeCount());
}

void TransfersSummary::showCount(int activeCount) {
    // Zero gets a sentence of its own; any other count goes through tr's %n plural form, so 1 and
    // 3 can read differently in a translation.
    text_->setText(activeCount == 0 ? tr("No transfers in progress")
                                    : tr("%n transfers in progress", nullptr, activeCount));
}

}  // namespace vandrel

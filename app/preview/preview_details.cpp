/*
 * Fills a two-column grid with label and value rows for one entry, rebuilding it completely on
 * each setEntry. addRow appends at rows_, which setEntry resets after deleting the old widgets, so
 * numbering always starts at zero.
 */
#include "preview/preview_details.hpp"

#include <QApplication>
#include <QGridLayout>

#include "browser/browser_table_model.hpp"
#include "preview/preview_content.hpp"
#include "shared/display_units.hpp"
#include "shared/line_limited_label.hpp"
#include "shared/secondary_label.hpp"

namespace vandrel {

PreviewDetails::PreviewDetails(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    setObjectName(QStringLiteral("previewDetails"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(6);
    grid_->setColumnStretch(1, 1);
}

void PreviewDetails::setEntry(const Entry& entry) {
    // Taking item 0 until none is left empties the grid; each item and its widget are deleted.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_ = 0;
    addRow(QStringLiteral("detailKind"), tr("Kind"), PreviewRules::kind(entry));
    if (!entry.isFolder()) {
        addRow(QStringLiteral("detailSize"), tr("Size"), DisplayUnits::byteCount(entry.size));
    }
    if (entry.modified) {
        // As the table's column shows it.
        addRow(QStringLiteral("detailModified"), tr("Modified"),
               BrowserTableModel::modifiedText(entry));
    }
    addRow(QStringLiteral("detailKey"), tr("Key"), entry.key);
}

void PreviewDetails::addRow(const QString& name, const QString& label, const QString& value) {
    QFont callout = QApplication::font(this);
    // Labels and values use 92% of the application font's size, so 13 pt becomes about 11.96 pt.
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    // Rows are numbered in call order, so Kind, Size, Modified and Key appear top to bottom when
    // all four apply.
    const int row = rows_++;
    auto* labelWidget = new SecondaryLabel(label, this);
    labelWidget->setFont(callout);
    labelWidget->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* valueWidget = new LineLimitedLabel(4, this);
    valueWidget->setObjectName(name);
    valueWidget->setFont(callout);
    valueWidget->setFullText(value);
    valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueWidget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid_->addWidget(labelWidget, row, 0);
    grid_->addWidget(valueWidget, row, 1);
}

}  // namespace vandrel

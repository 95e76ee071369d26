/*
 * Shows a fixed copy icon, the number of entries and the summed size of the non-folder entries.
 * Each setEntries() call recomputes both.
 */
#include "preview/preview_summary.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/display_units.hpp"
#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

PreviewSummary::PreviewSummary(QWidget* parent)
    : QWidget(parent), count_(new QLabel(this)), size_(new SecondaryLabel({}, this)) {
    setObjectName(QStringLiteral("previewSummary"));
    count_->setObjectName(QStringLiteral("previewSummaryCount"));
    size_->setObjectName(QStringLiteral("previewSummarySize"));
    auto* icon = new QLabel(this);
    icon->setPixmap(themedIcon(QStringLiteral("edit-copy")).pixmap(52, 52));
    icon->setAlignment(Qt::AlignCenter);
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignCenter);
    QFont title = count_->font();
    title.setPointSizeF(title.pointSizeF() * 1.45);
    title.setWeight(QFont::DemiBold);
    count_->setFont(title);
    size_->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(count_);
    column->addWidget(size_);
    column->addStretch(1);
}

void PreviewSummary::setEntries(const QList<Entry>& entries) {
    qint64 total = 0;
    for (const Entry& entry : entries) {
        // Folder sizes are ignored: two objects of 1000 and 500 bytes plus a folder total 1500.
        if (!entry.isFolder()) total += entry.size;
    }
    // %n selects the plural form from the count; tr takes an int, hence the cast.
    count_->setText(tr("%n items", nullptr, static_cast<int>(entries.size())));
    size_->setText(DisplayUnits::byteCount(total));
    // The size is hidden when it is zero, for example when only folders or empty objects are
    // selected.
    size_->setVisible(total >= 1);
}

}  // namespace vandrel

#include "browser/browser_sort_filter.hpp"

#include "browser/browser_table_model.hpp"

namespace vandrel {

BrowserSortFilter::BrowserSortFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
    setSortRole(BrowserTableModel::SortRole);
}

void BrowserSortFilter::setSourceModel(QAbstractItemModel* source) {
    table_ = qobject_cast<BrowserTableModel*>(source);
    Q_ASSERT(table_ || !source);
    QSortFilterProxyModel::setSourceModel(source);
}

void BrowserSortFilter::setFilterText(const QString& text) {
    if (text == filterText_) return;
    // A reset, not invalidateRowsFilter(): that one removes or inserts the rows that changed
    // one run at a time, which costs a view hundreds of milliseconds for thousands of
    // scattered rows. The view keeps its selection by key across the reset.
    beginResetModel();
    filterText_ = text;
    foldedFilter_ = BrowserTableModel::fold(text);
    endResetModel();
}

bool BrowserSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // A search's rows matched its own pattern; the filter is for the folder's rows.
    if (foldedFilter_.isEmpty() || !table_ || table_->showsResults()) return true;
    return table_->foldedName(sourceRow).contains(foldedFilter_);
}

bool BrowserSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!table_) return QSortFilterProxyModel::lessThan(left, right);
    const int l = left.row(), r = right.row();
    const Entry& a = table_->entry(l);
    const Entry& b = table_->entry(r);
    // Descending order asks lessThan(right, left): answer so that folders still come first.
    if (a.isFolder() != b.isFolder())
        return sortOrder() == Qt::AscendingOrder ? a.isFolder() : b.isFolder();
    int order = 0;
    switch (left.column()) {
        case BrowserTableModel::sizeColumn:
            order = a.sortSize() < b.sortSize() ? -1 : a.sortSize() > b.sortSize() ? 1 : 0;
            break;
        case BrowserTableModel::modifiedColumn: {
            const QDateTime ma = a.sortModified(), mb = b.sortModified();
            order = ma < mb ? -1 : mb < ma ? 1 : 0;
            break;
        }
        case BrowserTableModel::folderColumn:
            order = table_->compareFolders(l, r);
            break;
        default:
            order = table_->compareNames(l, r);
            break;
    }
    if (order != 0) return order < 0;
    // Ties keep the listing order in both directions. (The proxy's stable sort alone would
    // keep the order of the previous sort instead.)
    return sortOrder() == Qt::AscendingOrder ? l < r : r < l;
}

}  // namespace vandrel

// The visible rows of a BrowserTableModel: those whose name contains the filter text (by the
// rules of the user's language, ignoring case; never the folder part of a key; a search's
// rows all, as they matched the search's own pattern), folders
// before objects in both directions, then the sort column; rows that tie keep the listing
// order (the sort is stable, also for rows a new page inserts). GUI thread only.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace vandrel {

class BrowserTableModel;

class BrowserSortFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit BrowserSortFilter(QObject* parent = nullptr);

    // Must be a BrowserTableModel.
    void setSourceModel(QAbstractItemModel* source) override;

    const QString& filterText() const { return filterText_; }
    // Shows only rows whose name contains `text`; empty shows every row. Resets the model.
    void setFilterText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    BrowserTableModel* table_ = nullptr;
    QString filterText_;
    QString foldedFilter_;
};

}  // namespace vandrel

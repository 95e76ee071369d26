// The rows of a BrowserModel as a table (Name, Size, Modified), in the model's listing order;
// BrowserSortFilter orders and filters them for display. While the model's search is active
// the rows are its matches instead, in arrival order, with a fourth column: the folder each
// one is in, shown as a link.
//
// Rows are inserted when loadMore() appends a page (or matches arrive) and reset only when
// the model replaces its rows (or a search starts or ends), so a view keeps its scroll
// position and selection while pages arrive. Per row it keeps what sorting and filtering need
// (name, collation key, folded name), worked out once. GUI thread only; the BrowserModel must
// outlive it.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <optional>
#include <vector>

#include "browser/entry.hpp"

namespace vandrel {

class BrowserModel;

class BrowserTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { nameColumn, sizeColumn, modifiedColumn, folderColumn, columnCount_ };
    enum Role {
        // The raw value a column sorts by: sortName (string), sortSize (qint64),
        // sortModified (QDateTime).
        SortRole = Qt::UserRole + 1,
        KeyRole,       // the row's key (its identity)
        IsFolderRole,  // bool
        // The folder holding the row ("" at the root), on a search's rows only.
        FolderRole,
        // The cell opens something when clicked (the Folder column of a search's rows).
        LinkRole,
    };

    explicit BrowserTableModel(BrowserModel& model, QObject* parent = nullptr);

    BrowserModel& browserModel() const { return model_; }
    // The search's matches while it is active, else the folder's rows.
    bool showsResults() const;
    const QList<Entry>& entries() const;
    const Entry& entry(int row) const;

    // What sorting and filtering compare, kept per row.
    const QString& name(int row) const { return rows_[size_t(row)].name; }
    // The name as the filter compares it: lower case by the rules of the user's language.
    const QString& foldedName(int row) const { return rows_[size_t(row)].folded; }
    // Orders two rows by name as a file manager does: the user's language, ignoring case,
    // digit runs by value ("b2" before "b10"). Negative, zero or positive.
    int compareNames(int left, int right) const;
    // The same for the folders of two rows of a search, then their names.
    int compareFolders(int left, int right) const;
    // The folder holding `key` ("" at the root): for a folder, the one above it.
    static QString folderOf(const QString& key);
    // `text` folded as foldedName() is.
    static QString fold(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // "—" for a folder's size or a missing date.
    static QString sizeText(const Entry& entry);
    static QString modifiedText(const Entry& entry);
    // The Folder column: the folder's path without its last "/", the bucket at the root.
    QString folderText(const QString& folder) const;

private:
    struct Row {
        QString name;
        QString folded;
        QCollatorSortKey collationKey;
        QString folder;  // search rows only
        std::optional<QCollatorSortKey> folderKey;
    };

    Row rowFor(const Entry& entry) const;
    void replaceRows();
    void appendRows(qsizetype first, qsizetype count);
    void appendListed(qsizetype first, qsizetype count);
    void appendFound(qsizetype first, qsizetype count);

    BrowserModel& model_;
    QCollator collator_;
    std::vector<Row> rows_;
};

}  // namespace vandrel

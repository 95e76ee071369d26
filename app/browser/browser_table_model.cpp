/*
 * Holds rows_ in step with entries(), which is the search's results while showsResults() holds and
 * the model's folder listing otherwise. Row i caches what sorting and filtering need for entry i:
 * the name, the folded name, the collation key and, on search rows, the folder with its own key.
 * Resets rebuild rows_ from whichever source is current, and appends add rows only when the source
 * that appended is the one shown. BrowserSortFilter calls compareNames, compareFolders and
 * foldedName with source row numbers, so rows_ and entries() must keep the same indices.
 */
#include "browser/browser_table_model.hpp"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include "browser/browser_model.hpp"
#include "browser/file_icons.hpp"
#include "shared/display_units.hpp"

namespace vandrel {

namespace {

// Shown in place of a folder's size or a missing date.
const QString kDash = QStringLiteral("—");

}  // namespace

BrowserTableModel::BrowserTableModel(BrowserModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
    // In the C locale Qt compares plainly, byte by byte; the order file managers use needs a
    // real one.
    QLocale locale;
    // Only the C locale is replaced; any other locale orders as its own rules say.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    collator_.setLocale(locale);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
    // Each source's changes count only while its rows are the ones shown.
    connect(&model_, &BrowserModel::entriesReplaced, this, [this] {
        // While a search is shown, a new folder listing leaves rows_ alone, because rows_ follows
        // entries().
        if (!showsResults()) replaceRows();
    });
    connect(&model_, &BrowserModel::entriesAppended, this, &BrowserTableModel::appendListed);
    // Unlike the listing, a search's reset always rebuilds, from whatever entries() names at that
    // moment.
    connect(&model_.search(), &FolderSearch::resultsReplaced, this,
            &BrowserTableModel::replaceRows);
    connect(&model_.search(), &FolderSearch::resultsAppended, this,
            &BrowserTableModel::appendFound);
    // No view is attached yet, so the rows are built without a reset.
    rows_.reserve(size_t(entries().size()));
    for (const Entry& entry : entries())
        rows_.push_back(rowFor(entry));
}

bool BrowserTableModel::showsResults() const {
    return model_.search().isActive();
}

const QList<Entry>& BrowserTableModel::entries() const {
    return showsResults() ? model_.search().results() : model_.entries();
}

const Entry& BrowserTableModel::entry(int row) const {
    return entries().at(row);
}

QString BrowserTableModel::folderOf(const QString& key) {
    // "a/b/c.txt" gives "a/b/"; the folder "a/b/" loses its slash first and gives "a/"; "c.txt"
    // has no slash, lastIndexOf is -1 and left(0) gives "".
    const QString path = key.endsWith(QLatin1Char('/')) ? key.chopped(1) : key;
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString BrowserTableModel::folderText(const QString& folder) const {
    // "" gives the bucket's name; "a/b/" gives "a/b".
    return folder.isEmpty() ? model_.bucket() : folder.chopped(1);
}

QString BrowserTableModel::fold(const QString& text) {
    // Uses the current default locale, so names and filter text fold alike only while that locale
    // stays the same.
    return QLocale().toLower(text);
}

int BrowserTableModel::compareNames(int left, int right) const {
    // Compares the keys built once in rowFor, so a sort does not collate the strings again on each
    // comparison.
    return rows_[size_t(left)].collationKey.compare(rows_[size_t(right)].collationKey);
}

int BrowserTableModel::compareFolders(int left, int right) const {
    const Row& a = rows_[size_t(left)];
    const Row& b = rows_[size_t(right)];
    // Only rows built while results were shown have a folderKey; if either lacks one, the order is
    // by name alone.
    if (a.folderKey && b.folderKey) {
        if (const int order = a.folderKey->compare(*b.folderKey); order != 0) return order;
    }
    return compareNames(left, right);
}

BrowserTableModel::Row BrowserTableModel::rowFor(const Entry& entry) const {
    QString name = entry.name();
    QString folded = fold(name);
    QCollatorSortKey key = collator_.sortKey(name);
    Row row{std::move(name), std::move(folded), std::move(key), {}, std::nullopt};
    // Rows of a folder listing leave folder empty and folderKey unset.
    if (showsResults()) {
        row.folder = folderOf(entry.key);
        row.folderKey = collator_.sortKey(row.folder);
    }
    return row;
}

// A reset instead of removals and inserts: every row is rebuilt from the source that is current.
void BrowserTableModel::replaceRows() {
    beginResetModel();
    rows_.clear();
    const QList<Entry>& shown = entries();
    rows_.reserve(size_t(shown.size()));
    for (const Entry& entry : shown)
        rows_.push_back(rowFor(entry));
    endResetModel();
}

void BrowserTableModel::appendListed(qsizetype first, qsizetype count) {
    // Pages of the folder are dropped while the search is shown, and appendFound drops matches
    // while it is not.
    if (!showsResults()) appendRows(first, count);
}

void BrowserTableModel::appendFound(qsizetype first, qsizetype count) {
    if (showsResults()) appendRows(first, count);
}

void BrowserTableModel::appendRows(qsizetype first, qsizetype count) {
    // The source has appended already; this table still has its old row count.
    beginInsertRows({}, int(first), int(first + count - 1));
    const QList<Entry>& shown = entries();
    // rows_ holds exactly `first` rows here, so each push_back lands at index i, next to the same
    // entry.
    for (qsizetype i = first; i < first + count; ++i)
        rows_.push_back(rowFor(shown.at(i)));
    endInsertRows();
}

int BrowserTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: valid parents have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int BrowserTableModel::columnCount(const QModelIndex& parent) const {
    // The Folder column is always counted; outside a search its cells are empty.
    return parent.isValid() ? 0 : columnCount_;
}

QString BrowserTableModel::sizeText(const Entry& entry) {
    if (entry.isFolder()) return kDash;
    return DisplayUnits::byteCount(entry.size);
}

QString BrowserTableModel::modifiedText(const Entry& entry) {
    if (!entry.modified) return kDash;
    // The stored time is turned into local time and written in the locale's short date and time
    // format.
    return QLocale().toString(entry.modified->toLocalTime(), QLocale::ShortFormat);
}

QVariant BrowserTableModel::data(const QModelIndex& index, int role) const {
    // Checked against rows_, the rows the view has been told about.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    // Values come from the Entry, and cached text comes from rows_ at the same index.
    const Entry& row = entry(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (column == nameColumn) return name(index.row());
            if (column == sizeColumn) return sizeText(row);
            if (column == modifiedColumn) return modifiedText(row);
            if (column == folderColumn && showsResults())
                return folderText(rows_[size_t(index.row())].folder);
            break;
        case Qt::ToolTipRole:
            if (column == nameColumn) return row.key;
            if (column == folderColumn && showsResults()) {
                return tr("Open “%1” with this item selected")
                    .arg(folderText(rows_[size_t(index.row())].folder));
            }
            break;
        case Qt::DecorationRole:
            if (column == nameColumn) return FileIcons::icon(row);
            break;
        case Qt::ForegroundRole:
            // Folder cells are drawn in the link colour; Size and Modified are drawn in the muted
            // placeholder colour.
            if (column == folderColumn) return QApplication::palette().brush(QPalette::Link);
            if (column != nameColumn)
                return QApplication::palette().brush(QPalette::PlaceholderText);
            break;
        case Qt::TextAlignmentRole:
            if (column == sizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case SortRole:
            if (column == nameColumn) return row.sortName();
            if (column == sizeColumn) return row.sortSize();
            if (column == modifiedColumn) return row.sortModified();
            // Outside a search this is the empty string; BrowserSortFilter orders this column with
            // compareFolders instead.
            if (column == folderColumn) return rows_[size_t(index.row())].folder;
            break;
        case KeyRole:
            return row.key;
        case IsFolderRole:
            return row.isFolder();
        case FolderRole:
            if (showsResults()) return rows_[size_t(index.row())].folder;
            break;
        case LinkRole:
            // BrowserTable turns the pointer into a hand over cells where this is true.
            return column == folderColumn && showsResults();
        default:
            break;
    }
    return {};
}

QVariant BrowserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The table has no row headers.
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
            case nameColumn:
                return tr("Name");
            case sizeColumn:
                return tr("Size");
            case modifiedColumn:
                return tr("Modified");
            case folderColumn:
                return tr("Folder");
            default:
                break;
        }
    }
    // The Size header is right-aligned like its cells.
    if (role == Qt::TextAlignmentRole && section == sizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

}  // namespace vandrel

#include "browser/browser_table_model.hpp"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include "browser/browser_model.hpp"
#include "browser/file_icons.hpp"
#include "shared/display_units.hpp"

namespace vandrel {

namespace {

const QString kDash = QStringLiteral("—");

}  // namespace

BrowserTableModel::BrowserTableModel(BrowserModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
    // In the C locale Qt compares plainly, byte by byte; the order file managers use needs a
    // real one.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    collator_.setLocale(locale);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
    connect(&model_, &BrowserModel::entriesReplaced, this, &BrowserTableModel::replaceRows);
    connect(&model_, &BrowserModel::entriesAppended, this, &BrowserTableModel::appendRows);
    rows_.reserve(size_t(model_.entries().size()));
    for (const Entry& entry : model_.entries())
        rows_.push_back(rowFor(entry));
}

const Entry& BrowserTableModel::entry(int row) const {
    return model_.entries().at(row);
}

QString BrowserTableModel::fold(const QString& text) {
    return QLocale().toLower(text);
}

int BrowserTableModel::compareNames(int left, int right) const {
    return rows_[size_t(left)].collationKey.compare(rows_[size_t(right)].collationKey);
}

BrowserTableModel::Row BrowserTableModel::rowFor(const Entry& entry) const {
    QString name = entry.name();
    QString folded = fold(name);
    QCollatorSortKey key = collator_.sortKey(name);
    return Row{std::move(name), std::move(folded), std::move(key)};
}

void BrowserTableModel::replaceRows() {
    beginResetModel();
    rows_.clear();
    rows_.reserve(size_t(model_.entries().size()));
    for (const Entry& entry : model_.entries())
        rows_.push_back(rowFor(entry));
    endResetModel();
}

void BrowserTableModel::appendRows(qsizetype first, qsizetype count) {
    // The model has appended already; this table still has its old row count.
    beginInsertRows({}, int(first), int(first + count - 1));
    const QList<Entry>& entries = model_.entries();
    for (qsizetype i = first; i < first + count; ++i)
        rows_.push_back(rowFor(entries.at(i)));
    endInsertRows();
}

int BrowserTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int BrowserTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QString BrowserTableModel::sizeText(const Entry& entry) {
    if (entry.isFolder()) return kDash;
    return DisplayUnits::byteCount(entry.size);
}

QString BrowserTableModel::modifiedText(const Entry& entry) {
    if (!entry.modified) return kDash;
    return QLocale().toString(entry.modified->toLocalTime(), QLocale::ShortFormat);
}

QVariant BrowserTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Entry& row = entry(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (column == nameColumn) return name(index.row());
            if (column == sizeColumn) return sizeText(row);
            if (column == modifiedColumn) return modifiedText(row);
            break;
        case Qt::ToolTipRole:
            if (column == nameColumn) return row.key;
            break;
        case Qt::DecorationRole:
            if (column == nameColumn) return FileIcons::icon(row);
            break;
        case Qt::ForegroundRole:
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
            break;
        case KeyRole:
            return row.key;
        case IsFolderRole:
            return row.isFolder();
        default:
            break;
    }
    return {};
}

QVariant BrowserTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
            case nameColumn:
                return tr("Name");
            case sizeColumn:
                return tr("Size");
            case modifiedColumn:
                return tr("Modified");
            default:
                break;
        }
    }
    if (role == Qt::TextAlignmentRole && section == sizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

}  // namespace vandrel

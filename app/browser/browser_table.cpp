#include "browser/browser_table.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "browser/browser_table_model.hpp"

namespace vandrel {

namespace {

// Cells with some room on both sides of their text, so that a right-aligned size and the
// date after it do not run into each other. Backgrounds and icons are the style's.
class PaddedDelegate : public QStyledItemDelegate {
public:
    static constexpr int padding = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QString text = cell.text;
        cell.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        if (text.isEmpty()) return;
        cell.text = text;
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget)
                               .adjusted(padding - 3, 0, -(padding - 3), 0);
        const bool selected = cell.state & QStyle::State_Selected;
        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled
                ? (cell.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive)
                : QPalette::Disabled;
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(
            cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, int(cell.displayAlignment) | Qt::TextSingleLine,
                          cell.fontMetrics.elidedText(text, cell.textElideMode, area.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * padding, 0);
    }
};

}  // namespace

BrowserTable::BrowserTable(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("browserTable"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize(QSize(18, 18));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Rows of one height, so a long folder lays out at once.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSortIndicatorShown(true);
    setItemDelegate(new PaddedDelegate(this));
    viewport()->setMouseTracking(true);
}

void BrowserTable::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex under = indexAt(event->position().toPoint());
    if (under.data(BrowserTableModel::LinkRole).toBool()) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
    QTableView::mouseMoveEvent(event);
}

void BrowserTable::paste() {
    emit pasteRequested();
}

bool BrowserTable::event(QEvent* event) {
    // The window's Edit ▸ Paste has Ctrl+V too: taking the key here makes the table's own
    // paste win while the table has focus (two shortcuts for one key would do nothing).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void BrowserTable::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        event->accept();
        return;
    }
    // Alt with an arrow is the browser's navigation (Back, Enclosing Folder); when that has
    // nowhere to go the key does nothing, rather than move through the rows.
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace vandrel

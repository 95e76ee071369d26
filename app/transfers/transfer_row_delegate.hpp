// Draws one row of the transfers list and handles its action button: the direction icon, the
// name elided in the middle, a progress bar while queued or running, the status line (caption
// size, secondary colour, at most two lines) and the Cancel / Retry / Show in Folder / Resume
// button, with Remove beside Resume on an interrupted row.
//
// Nothing is a widget: the buttons are painted here, and their clicks (and Space on the
// current row, Delete to cancel or remove) leave as actionTriggered and secondActionTriggered.
// Every row has the same height, so a view can use uniform item sizes. GUI thread only; owned by
// its view.
#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vandrel {

class TransferRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Follows the mouse over `view`'s viewport to light the button under it, and Delete on
    // `view` to cancel the current row.
    explicit TransferRowDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the action button of a row drawn in `row` sits (at its right end)…
    static QRect actionRect(const QRect& row);
    // …and the second button, left of it.
    static QRect secondActionRect(const QRect& row);

signals:
    // The button of the row at `index` was clicked, or pressed from the keyboard.
    void actionTriggered(const QModelIndex& index);
    // The same for the second button.
    void secondActionTriggered(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Button { none, first, second };

    bool hasAction(const QModelIndex& index) const;
    bool hasSecondAction(const QModelIndex& index) const;
    // The button of the row at `index` (drawn in `row`) under `at`.
    Button buttonAt(const QModelIndex& index, const QRect& row, const QPoint& at) const;
    void setHovered(const QModelIndex& index, Button button);

    QAbstractItemView* view_;
    // The row whose button is under the mouse, and the one whose button is held down, with
    // which of its buttons.
    QPersistentModelIndex hovered_;
    Button hoveredButton_ = Button::none;
    QPersistentModelIndex pressed_;
    Button pressedButton_ = Button::none;
};

}  // namespace vandrel

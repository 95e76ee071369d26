// Paints the sidebar's message rows (a failed bucket list, "No buckets"): secondary colour,
// caption size, wrapped to at most five lines. Other rows are painted as usual.
#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace vandrel {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SidebarDelegate(QTreeView* view);

    static constexpr int maxMessageLines = 5;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont captionFont() const;
    // The message's text rectangle width for a row of the view.
    int textWidth() const;
    // The text laid out in `width`, cut to maxMessageLines with an ellipsis.
    QString wrapped(const QString& text, int width, int* lines) const;

    QTreeView* view_;
};

}  // namespace vandrel

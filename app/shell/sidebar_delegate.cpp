/*
 * Paints and sizes sidebar rows by their model kind. Bucket rows keep the default look and are at
 * least 24 pixels tall. Message rows are drawn here as wrapped caption text with an optional icon.
 * Other kinds paint nothing. sizeHint and paint both use wrapped(), so a message row is as tall as
 * the lines it draws.
 */
#include "shell/sidebar_delegate.hpp"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QTreeView>

#include "shell/sidebar_model.hpp"

namespace vandrel {

namespace {

// Icon side, gap after it and vertical padding, in pixels; paint and sizeHint share them so
// heights match.
constexpr int kIcon = 14;
constexpr int kGap = 6;
constexpr int kPadding = 3;

}  // namespace

SidebarDelegate::SidebarDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

QFont SidebarDelegate::captionFont() const {
    QFont font = view_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Estimates a message row's text width from the viewport instead of a row rectangle: 240 wide with
// indentation 20 gives 240-20-14-6-12 = 188, never below 40.
int SidebarDelegate::textWidth() const {
    return std::max(40, view_->viewport()->width() - view_->indentation() - kIcon - kGap - 12);
}

// Lays the text out with QTextLayout, breaking within a word when one is too long, trims each
// line, and reports the line count, at least 1 even for empty text.
QString SidebarDelegate::wrapped(const QString& text, int width, int* lines) const {
    const QFontMetrics metrics(captionFont());
    QTextLayout layout(text, captionFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    for (int n = 0; n < maxMessageLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // When the last allowed line ends before the text, " …" is appended and the line elided to
        // width, keeping the ellipsis visible.
        if (n == maxMessageLines - 1 && line.textStart() + line.textLength() < text.size()) {
            out.last() =
                metrics.elidedText(out.last() + QStringLiteral(" …"), Qt::ElideRight, width);
        }
    }
    layout.endLayout();
    *lines = std::max<int>(1, out.size());
    return out.join(QLatin1Char('\n'));
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    switch (SidebarModel::kind(index)) {
        case SidebarModel::Kind::message:
            break;
        case SidebarModel::Kind::bucket:
            QStyledItemDelegate::paint(painter, option, index);
            return;
        default:
            // Headers and the other status rows are drawn by their row widgets.
            return;
    }
    painter->save();
    // Insets match the 2 * kPadding added in sizeHint.
    QRect area = option.rect.adjusted(4, kPadding, -4, -kPadding);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        icon.paint(painter, QRect(area.left(), area.top() + 1, kIcon, kIcon));
        area.setLeft(area.left() + kIcon + kGap);
    }
    int lines = 0;
    const QString text = wrapped(index.data().toString(), area.width(), &lines);
    painter->setFont(captionFont());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    switch (SidebarModel::kind(index)) {
        case SidebarModel::Kind::account:
            return {option.rect.width(), 32};
        case SidebarModel::Kind::loading:
            return {option.rect.width(), 22};
        case SidebarModel::Kind::pinButton:
            return {option.rect.width(), 32};
        // Line spacing 13 with 3 lines gives 39 + 6 = 45; one line gives max(19, 20) = 20.
        case SidebarModel::Kind::message: {
            int lines = 0;
            wrapped(index.data().toString(), textWidth(), &lines);
            const int height = QFontMetrics(captionFont()).lineSpacing() * lines + 2 * kPadding;
            return {option.rect.width(), std::max(height, kIcon + 2 * kPadding)};
        }
        case SidebarModel::Kind::bucket:
            break;
    }
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return size;
}

}  // namespace vandrel

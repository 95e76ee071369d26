/*
 * Paints each transfer row from the list model's roles and turns clicks, hover and keys on its
 * painted buttons into actionTriggered and secondActionTriggered. layOut places the icon, name,
 * bar and status between the left padding and the buttons, and the buttons' places come from
 * actionRect and secondActionRect. Painting, hit testing in buttonAt and tooltips all use those
 * two, so they agree on where a button is. The viewport filter records hover in hovered_,
 * editorEvent holds a press in pressed_ until its release, and paint reads both to shade a button.
 */
#include "transfers/transfer_row_delegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionProgressBar>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "shared/themed_icon.hpp"
#include "transfers/transfer.hpp"
#include "transfers/transfer_detail.hpp"
#include "transfers/transfers_list_model.hpp"

namespace vandrel {

namespace {

// Pixel sizes shared by layOut, sizeHint and the button rectangles, so changing one moves painting
// and hit testing together.
constexpr int kPaddingV = 5;
constexpr int kPaddingLeft = 10;
constexpr int kPaddingRight = 8;
constexpr int kGap = 10;     // between icon, column and button
constexpr int kLineGap = 3;  // between the column's lines
constexpr int kIconSize = 28;
constexpr int kButtonSize = 24;
constexpr int kButtonGap = 2;  // between a row's two buttons
constexpr int kBarHeight = 6;
constexpr int kDetailLines = 2;

// Status text is 85% of the row's font: 10 pt gives 8.5 pt. A font set in pixels reports a point
// size of -1, so its pixel size is scaled instead: 13 px gives qRound(11.05) = 11 px, never below
// 1 px.
QFont captionFont(const QFont& font) {
    QFont caption = font;
    if (font.pointSizeF() > 0) {
        caption.setPointSizeF(font.pointSizeF() * 0.85);
    } else {
        caption.setPixelSize(std::max(1, qRound(font.pixelSize() * 0.85)));
    }
    return caption;
}

// The places of a row's parts.
struct RowLayout {
    QRect icon;
    QRect name;
    QRect bar;
    QRect detail;
    QRect action;
};

// The icon sits 10 px in and is centred one pixel low. The text column starts at row.left() + 48
// and ends kGap before the leftmost drawn button. The column's height is the same with or without
// a bar, so names line up across rows: a 16 px name with 14 px captions gives 16 + 3 + max(23, 28)
// = 47 px.
RowLayout layOut(const QStyleOptionViewItem& option, bool showsProgress, bool twoButtons) {
    const QRect row = option.rect;
    const int nameHeight = QFontMetrics(option.font).height();
    const int captionHeight = QFontMetrics(captionFont(option.font)).height();
    RowLayout layout;
    layout.icon = QRect(row.left() + kPaddingLeft, row.center().y() - kIconSize / 2 + 1, kIconSize,
                        kIconSize);
    layout.action = TransferRowDelegate::actionRect(row);
    const int left = layout.icon.right() + 1 + kGap;
    const int right =
        (twoButtons ? TransferRowDelegate::secondActionRect(row) : layout.action).left() - kGap;
    // A row narrower than the icon and buttons gets an empty column, not a negative width.
    const int width = std::max(0, right - left);
    // The column is centred in the row: name, bar, one line of status; or name and up to two
    // lines of status where no bar shows.
    const int column =
        nameHeight + kLineGap +
        std::max(kBarHeight + kLineGap + captionHeight, kDetailLines * captionHeight);
    int y = row.top() + (row.height() - column) / 2;
    layout.name = QRect(left, y, width, nameHeight);
    y += nameHeight + kLineGap;
    if (showsProgress) {
        layout.bar = QRect(left, y, width, kBarHeight);
        y += kBarHeight + kLineGap;
    }
    layout.detail = QRect(left, y, width, kDetailLines * captionHeight);
    return layout;
}

// `text` in at most two lines within `rect`, the second elided at its end.
void drawDetail(QPainter* painter, const QRect& rect, QString text, const QFont& font) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int y = 0;
    for (int line = 0; line < kDetailLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(rect.width());
        const bool last = line == kDetailLines - 1;
        const int end = textLine.textStart() + textLine.textLength();
        if (last && end < text.size()) {
            const QString rest =
                metrics.elidedText(text.mid(textLine.textStart()), Qt::ElideRight, rect.width());
            painter->drawText(QPoint(rect.left(), rect.top() + y + metrics.ascent()), rest);
            break;
        }
        painter->drawText(QPoint(rect.left(), rect.top() + y + metrics.ascent()),
                          text.mid(textLine.textStart(), textLine.textLength()));
        y += metrics.height();
    }
    layout.endLayout();
}

// A filled circle with a white arrow: up for uploads, down for downloads.
void drawDirection(QPainter* painter, const QRect& rect, bool upload, const QColor& fill,
                   const QColor& arrow) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(QRectF(rect).adjusted(1, 1, -1, -1));
    // Stroke and arrow scale with the icon. For 28 px the pen is about 2.5 px wide, the shaft
    // reaches 7.6 px either side of the centre, and each wing spans 5.6 px sideways and back from
    // the tip.
    QPen pen(arrow, rect.width() / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QPointF centre = QRectF(rect).center();
    const double reach = rect.height() * 0.27;
    const double wing = rect.width() * 0.2;
    const double tipY = upload ? centre.y() - reach : centre.y() + reach;
    const double tailY = upload ? centre.y() + reach : centre.y() - reach;
    const double wingY = upload ? tipY + wing : tipY - wing;
    painter->drawLine(QPointF(centre.x(), tailY), QPointF(centre.x(), tipY));
    QPainterPath head;
    head.moveTo(centre.x() - wing, wingY);
    head.lineTo(centre.x(), tipY);
    head.lineTo(centre.x() + wing, wingY);
    painter->drawPath(head);
    painter->restore();
}

TransferAction actionOf(const QModelIndex& index) {
    return static_cast<TransferAction>(index.data(TransfersListModel::ActionRole).toInt());
}

TransferAction secondActionOf(const QModelIndex& index) {
    return static_cast<TransferAction>(index.data(TransfersListModel::SecondActionRole).toInt());
}

}  // namespace

// Mouse tracking makes the viewport send MouseMove with no button held, which hover needs. The
// filter on the view itself catches Delete, which never reaches editorEvent.
TransferRowDelegate::TransferRowDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), view_(view) {
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
}

// QRect::right() is inclusive, hence the + 1. A row from x 0 to 399, 60 px tall at y 0, gives a
// button at x 368–391, y 18–41.
QRect TransferRowDelegate::actionRect(const QRect& row) {
    return QRect(row.right() - kPaddingRight - kButtonSize + 1,
                 row.top() + (row.height() - kButtonSize) / 2, kButtonSize, kButtonSize);
}

// Shifted a button plus the 2 px gap, to x 342–365 for that row, so the two never overlap.
QRect TransferRowDelegate::secondActionRect(const QRect& row) {
    return actionRect(row).translated(-(kButtonSize + kButtonGap), 0);
}

// The index is ignored, so every row has one height. The width is the least that fits padding,
// icon, both gaps and one button (90 px). The height is the taller of column and icon plus
// padding: 47 + 10 = 57 px in the example above.
QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int nameHeight = QFontMetrics(option.font).height();
    const int captionHeight = QFontMetrics(captionFont(option.font)).height();
    const int column =
        nameHeight + kLineGap +
        std::max(kBarHeight + kLineGap + captionHeight, kDetailLines * captionHeight);
    return QSize(kPaddingLeft + kIconSize + 2 * kGap + kButtonSize + kPaddingRight,
                 std::max(column, kIconSize) + 2 * kPaddingV);
}

void TransferRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The item's background: selection and hover as the style draws them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const bool showsProgress = index.data(TransfersListModel::ShowsProgressRole).toBool();
    const TransferAction second = secondActionOf(index);
    const RowLayout layout = layOut(opt, showsProgress, second != TransferAction::none);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const QPalette& palette = opt.palette;
    const QColor text = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the status uses the highlighted text colour at 75% so it stays readable on
    // the highlight.
    QColor secondary = palette.color(group, QPalette::PlaceholderText);
    if (selected) {
        secondary = text;
        secondary.setAlphaF(0.75);
    }

    const bool upload = index.data(TransfersListModel::DirectionRole).toInt() ==
                        static_cast<int>(Transfer::Kind::upload);
    const QColor accent = palette.color(group, QPalette::Highlight);
    const QColor green(0x2e, 0xa0, 0x43);
    // Selected rows invert the icon: a circle in the highlighted-text colour with a coloured
    // arrow, so it stands out on the selection.
    if (selected) {
        drawDirection(painter, layout.icon, upload, text, upload ? accent : green);
    } else {
        drawDirection(painter, layout.icon, upload, upload ? accent : green, Qt::white);
    }

    painter->save();
    painter->setFont(opt.font);
    painter->setPen(text);
    const QFontMetrics nameMetrics(opt.font);
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                             Qt::ElideMiddle, layout.name.width()));
    if (showsProgress) {
        QStyleOptionProgressBar bar;
        bar.initFrom(widget);
        bar.rect = layout.bar;
        bar.palette = palette;
        // A groove that shows on the list's background in light and dark alike, so that an
        // empty bar is still seen.
        const QColor base = palette.color(group, QPalette::Base);
        const QColor ink = palette.color(group, QPalette::Text);
        // On a white base with black text each channel is 0.85. On a dark base the groove is
        // slightly lighter than the base.
        bar.palette.setColor(QPalette::Base,
                             QColor::fromRgbF(base.redF() * 0.85f + ink.redF() * 0.15f,
                                              base.greenF() * 0.85f + ink.greenF() * 0.15f,
                                              base.blueF() * 0.85f + ink.blueF() * 0.15f));
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.minimum = 0;
        // Tenths of a percent. The fraction is clamped first, so 0.4567 gives 457 and anything
        // outside 0–1 sits at an end.
        bar.maximum = 1000;
        bar.progress = qRound(
            std::clamp(index.data(TransfersListModel::FractionRole).toDouble(), 0.0, 1.0) * 1000);
        bar.textVisible = false;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
    const QFont caption = captionFont(opt.font);
    painter->setFont(caption);
    painter->setPen(secondary);
    drawDetail(painter, layout.detail, index.data(TransfersListModel::DetailRole).toString(),
               caption);
    painter->restore();

    const TransferAction action = actionOf(index);
    // With no first action, no button is drawn, the second included.
    if (action == TransferAction::none) return;
    // A held button shows pressed only while the pointer is still on it, matching editorEvent,
    // which fires only on a release there.
    const auto drawButton = [&](TransferAction shown, const QRect& rect, Button button) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool hovered = hovered_ == index && hoveredButton_ == button;
        const bool pressed = pressed_ == index && pressedButton_ == button && hovered;
        if (hovered || pressed) {
            QColor shade = selected ? text : palette.color(group, QPalette::Text);
            shade.setAlphaF(pressed ? 0.25 : 0.12);
            painter->setPen(Qt::NoPen);
            painter->setBrush(shade);
            painter->drawRoundedRect(QRectF(rect), 5, 5);
        }
        const QIcon icon = themedIcon(TransferDetail::actionIconName(shown));
        // QRect::center rounds down: for a button at 368–391 the centre is 379, so the 16 px glyph
        // covers 372–387, 4 px from each side.
        const QRect glyph(rect.center() - QPoint(7, 7), QSize(16, 16));
        icon.paint(painter, glyph, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        painter->restore();
    };
    drawButton(action, layout.action, Button::first);
    if (second != TransferAction::none) {
        drawButton(second, secondActionRect(opt.rect), Button::second);
    }
    // The keyboard's place: Space runs the button of the current row.
    if ((opt.state & QStyle::State_HasFocus) && widget && widget->hasFocus()) {
        // Framed on the first button only, and only while the view itself has focus.
        QStyleOptionFocusRect focus;
        focus.initFrom(widget);
        focus.rect = layout.action;
        focus.backgroundColor =
            palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

bool TransferRowDelegate::hasAction(const QModelIndex& index) const {
    return index.isValid() && actionOf(index) != TransferAction::none;
}

bool TransferRowDelegate::hasSecondAction(const QModelIndex& index) const {
    return index.isValid() && secondActionOf(index) != TransferAction::none;
}

// Each button counts only when its row has that action, so an absent action leaves its area inert.
TransferRowDelegate::Button TransferRowDelegate::buttonAt(const QModelIndex& index,
                                                          const QRect& row,
                                                          const QPoint& at) const {
    if (hasAction(index) && actionRect(row).contains(at)) return Button::first;
    if (hasSecondAction(index) && secondActionRect(row).contains(at)) return Button::second;
    return Button::none;
}

// A left press or double-click on a button is remembered in pressed_ and consumed, so the view
// does not act on it too. A quick second click thus reaches the button as well.
bool TransferRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const Button button = buttonAt(index, option.rect, mouse->position().toPoint());
            if (mouse->button() != Qt::LeftButton || button == Button::none) break;
            pressed_ = index;
            pressedButton_ = button;
            view_->viewport()->update(option.rect);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_.isValid() || mouse->button() != Qt::LeftButton) break;
            // Only a release on the pressed row can complete it; anywhere else `released` is none
            // and nothing fires, though the release is still consumed.
            const Button released = pressed_ == index
                                        ? buttonAt(index, option.rect, mouse->position().toPoint())
                                        : Button::none;
            const Button held = pressedButton_;
            const QModelIndex was = pressed_;
            // Cleared before emitting, and the pressed row is repainted rather than the release
            // row, so its shade goes wherever the release lands.
            pressed_ = QPersistentModelIndex();
            pressedButton_ = Button::none;
            view_->viewport()->update(view_->visualRect(was));
            if (released == held && held == Button::first) emit actionTriggered(index);
            if (released == held && held == Button::second) emit secondActionTriggered(index);
            return true;
        }
        case QEvent::KeyPress: {
            // Space on the current row presses its button (Delete comes through eventFilter:
            // the view keeps that key to itself).
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Only the first button answers Space and Select; other keys go to the base class.
            if ((key != Qt::Key_Space && key != Qt::Key_Select) || !hasAction(index)) break;
            emit actionTriggered(index);
            return true;
        }
        default:
            break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool TransferRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Over a button the tooltip names its action and is tied to that button's rectangle, so it
    // hides once the mouse leaves it. Elsewhere the base class shows the row's ToolTipRole.
    if (event->type() == QEvent::ToolTip) {
        const Button button = buttonAt(index, option.rect, event->pos());
        if (button != Button::none) {
            const bool first = button == Button::first;
            QToolTip::showText(
                event->globalPos(),
                TransferDetail::actionText(first ? actionOf(index) : secondActionOf(index)),
                view->viewport(), first ? actionRect(option.rect) : secondActionRect(option.rect));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TransferRowDelegate::setHovered(const QModelIndex& index, Button button) {
    // Moves within the same button repaint nothing. Otherwise both the row losing and the row
    // gaining the hover are repainted.
    if (hovered_ == index && hoveredButton_ == button) return;
    if (hovered_.isValid()) view_->viewport()->update(view_->visualRect(hovered_));
    hovered_ = index;
    hoveredButton_ = button;
    if (hovered_.isValid()) view_->viewport()->update(view_->visualRect(hovered_));
}

bool TransferRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete cancels the current row when it is queued or running, and removes it when it
        // is interrupted.
        const QModelIndex current = view_->currentIndex();
        // Cancel is tried before Remove. The key is consumed only when one applies; otherwise the
        // view handles it as usual.
        if (current.isValid() && actionOf(current) == TransferAction::cancel) {
            emit actionTriggered(current);
            return true;
        }
        if (current.isValid() && secondActionOf(current) == TransferAction::remove) {
            emit secondActionTriggered(current);
            return true;
        }
    } else if (watched == view_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = view_->indexAt(at);
            // Hover is kept only on a button, so elsewhere on a row or between rows nothing is
            // shaded.
            const Button button =
                index.isValid() ? buttonAt(index, view_->visualRect(index), at) : Button::none;
            setHovered(button == Button::none ? QModelIndex() : index, button);
        } else if (event->type() == QEvent::Leave) {
            setHovered({}, Button::none);
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace vandrel

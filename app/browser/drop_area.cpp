/*
 * Accepts drags that carry at least one existing local path, shows the overlay while such a drag
 * hovers, and emits the dropped paths. Drag enter decides acceptance and sets the targeted flag.
 * Drag move keeps accepting only while that flag is set. Leave and drop clear the flag, which
 * hides the overlay and emits dropTargetedChanged. The overlay is a child kept at the area's full
 * size and raised on top, and it lets mouse events pass through to the widgets beneath.
 */
#include "browser/drop_area.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "shared/themed_icon.hpp"

namespace vandrel {

DropArea::DropArea(QWidget* parent) : QWidget(parent), overlay_(new DropOverlay(this)) {
    setObjectName(QStringLiteral("dropArea"));
    setAcceptDrops(true);
    // Stays hidden until a drag of local files enters.
    overlay_->hide();
}

QStringList DropArea::localFiles(const QMimeData* data) {
    QStringList paths;
    // Null data, or data without URLs, gives an empty list, which makes the drag refused.
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // Empty paths and paths whose files no longer exist are skipped, so a drag made only of
        // such items is refused at enter.
        if (!path.isEmpty() && QFileInfo::exists(path)) paths.append(path);
    }
    return paths;
}

void DropArea::setTargetName(const QString& name) {
    overlay_->setTargetName(name);
}

void DropArea::dragEnterEvent(QDragEnterEvent* event) {
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void DropArea::dragMoveEvent(QDragMoveEvent* event) {
    // A drag refused at enter never set the flag, so its moves over the area are refused too.
    if (!targeted_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent* event) {
    // Clearing here hides the overlay when a drag leaves without dropping.
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropArea::dropEvent(QDropEvent* event) {
    // The overlay is hidden before the paths are checked again, so a drop that turns out to be
    // ignored still removes it.
    setTargeted(false);
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths);
}

void DropArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the overlay covering the whole area after every resize, shown or not.
    overlay_->setGeometry(rect());
}

void DropArea::setTargeted(bool targeted) {
    // A repeated call with the same value neither touches the overlay nor emits.
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    overlay_->setGeometry(rect());
    overlay_->setVisible(targeted);
    // Raising puts the overlay above sibling children such as the table, whatever order they were
    // added in.
    if (targeted) overlay_->raise();
    emit dropTargetedChanged(targeted);
}

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOverlay::setTargetName(const QString& name) {
    name_ = name;
    update();
}

QString DropOverlay::text() const {
    return tr("Upload to %1").arg(name_);
}

void DropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF frame = QRectF(rect()).adjusted(8, 8, -8, -8);
    QColor fill = accent;
    fill.setAlphaF(0.08);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    painter.fillPath(path, fill);
    QPen pen(accent, 3);
    pen.setDashPattern({8.0 / 3, 6.0 / 3});  // in units of the pen width
    painter.setPen(pen);
    painter.drawPath(path);

    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QString label = text();
    const QFontMetrics metrics(painter.fontMetrics());
    const int iconSize = metrics.height();
    const int gap = 8;
    // Width left for the text after the icon, the gap and 32 px of margin: a frame 400 wide with a
    // 20 px icon leaves 400 - 20 - 8 - 32 = 340.
    const int room = int(frame.width()) - iconSize - gap - 32;
    const int advance = metrics.horizontalAdvance(label);
    const QString shown =
        advance <= room ? label : metrics.elidedText(label, Qt::ElideMiddle, room);
    // Icon and text are centred as one block, using the width actually drawn, so a short label
    // sits in the middle of the frame rather than at the left of the room.
    const int total = iconSize + gap + std::min(advance, room);
    const QPoint origin(int(frame.center().x()) - total / 2,
                        int(frame.center().y()) - iconSize / 2);
    themedIcon(QStringLiteral("document-send"))
        .paint(&painter, QRect(origin, QSize(iconSize, iconSize)));
    painter.setPen(accent);
    painter.drawText(QRect(origin.x() + iconSize + gap, origin.y(), room, iconSize),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

}  // namespace vandrel

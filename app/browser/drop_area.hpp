// The part of the browser that takes dropped files: it holds the table (and the placeholders
// shown instead of it) and accepts drags of local files and folders from any file manager.
// While such a drag is over it, an overlay says where the files go ("Upload to photos").
// Web links and other data are refused. GUI thread only.
#pragma once

#include <QStringList>
#include <QWidget>

class QMimeData;

namespace vandrel {

class DropOverlay;

class DropArea : public QWidget {
    Q_OBJECT

public:
    explicit DropArea(QWidget* parent = nullptr);

    // The local files and folders among the dragged items; empty when there are none.
    static QStringList localFiles(const QMimeData* data);

    // The name after "Upload to " in the overlay: the folder shown, or the bucket at its root.
    void setTargetName(const QString& name);
    bool isDropTargeted() const { return targeted_; }
    DropOverlay* overlay() const { return overlay_; }

signals:
    // Local files or folders were dropped (absolute paths, in drag order).
    void filesDropped(const QStringList& paths);
    void dropTargetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setTargeted(bool targeted);

    DropOverlay* overlay_;
    bool targeted_ = false;
};

// The drop target's look: a dashed rounded frame in the accent colour, lightly filled, with
// "Upload to …" in large type. Transparent to the mouse.
class DropOverlay : public QWidget {
    Q_OBJECT

public:
    explicit DropOverlay(QWidget* parent = nullptr);

    void setTargetName(const QString& name);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

}  // namespace vandrel

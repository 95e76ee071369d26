// Shows one image scaled down to fit, centred, with a margin; never enlarged beyond its own
// size. GUI thread only.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace vandrel {

class PreviewImageView : public QWidget {
    Q_OBJECT

public:
    explicit PreviewImageView(int margin, QWidget* parent = nullptr);

    // The image shown (device pixels of the screen it was decoded for); a null image clears.
    void setImage(const QImage& image);
    const QPixmap& pixmap() const { return pixmap_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int margin_;
    QPixmap pixmap_;
};

}  // namespace vandrel

// The box at the top of a single row's preview: a spinner while loading, the image, the text
// excerpt (with "Showing the first 128 KB." when cut), or the row's icon with the failure
// message or the note that the object is too large. On a faint rounded background, between
// 180 and 320 pixels high. GUI thread only.
#pragma once

#include <QWidget>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

class QLabel;
class QStackedWidget;

namespace vandrel {

class BusyIndicator;
class PreviewImageView;
class PreviewTextPage;
class SecondaryLabel;

class PreviewBox : public QWidget {
    Q_OBJECT

public:
    explicit PreviewBox(QWidget* parent = nullptr);

    // Shows `content` for `entry` (whose icon the icon and failure states show).
    void setContent(const Entry& entry, const PreviewContent& content);
    PreviewContent::Kind kind() const { return kind_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedWidget* pages_;
    BusyIndicator* busy_;
    PreviewImageView* image_;
    PreviewTextPage* textPage_;
    QLabel* icon_;
    SecondaryLabel* iconNote_;
    QWidget* busyPage_;
    QWidget* iconPage_;
    PreviewContent::Kind kind_ = PreviewContent::Kind::loading;
};

}  // namespace vandrel

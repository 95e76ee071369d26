// The preview of one selected row, in a vertically scrolling column: the preview box, the
// row's name, its details and, for objects, the buttons "Preview" and "Copy Link".
// Shows what it is given; PreviewPane decides and loads. GUI thread only.
#pragma once

#include <QScrollArea>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

class QPushButton;

namespace vandrel {

class LineLimitedLabel;
class PreviewBox;
class PreviewDetails;

class PreviewSingle : public QScrollArea {
    Q_OBJECT

public:
    explicit PreviewSingle(QWidget* parent = nullptr);

    // Shows `entry` with its preview in the loading state.
    void setEntry(const Entry& entry);
    // Shows what the preview of the entry came to.
    void setContent(const PreviewContent& content);

    const Entry& entry() const { return entry_; }
    PreviewBox* box() const { return box_; }

signals:
    void previewRequested(const vandrel::Entry& entry);
    void copyLinkRequested(const vandrel::Entry& entry);

private:
    Entry entry_;
    PreviewBox* box_;
    LineLimitedLabel* name_;
    PreviewDetails* details_;
    QWidget* buttons_;
    QPushButton* previewButton_;
    QPushButton* copyLink_;
};

}  // namespace vandrel

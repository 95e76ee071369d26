// The text of a preview: a read-only, selectable excerpt in the fixed-width font with the note
// under it when the excerpt is cut short. Shared by the preview pane and the preview window.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace vandrel {

class SecondaryLabel;

class PreviewTextPage : public QWidget {
    Q_OBJECT

public:
    struct Look {
        double fontScale;  // of the application's font size
        int margin;        // around the text and the note
        bool transparent;  // the text drawn on the page's own background
    };
    // `textName` and `noteName` are the object names of the text and of the note.
    PreviewTextPage(const Look& look, const QString& textName, const QString& noteName,
                    QWidget* parent = nullptr);

    void setExcerpt(const QString& text, bool truncated);
    void clear();

private:
    QPlainTextEdit* text_;
    SecondaryLabel* truncated_;
};

}  // namespace vandrel

// A plain-text label that wraps its text to at most a given number of lines, ends the last
// one with "…" when the text is longer, and offers the whole text as its tooltip. Used where
// a message from a server or the system has to fit a fixed place (status lines, rows).
// GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

namespace vandrel {

class LineLimitedLabel : public QLabel {
    Q_OBJECT

public:
    explicit LineLimitedLabel(int maxLines, QWidget* parent = nullptr);

    // The whole text, shown as plain text (never as rich text), as far as it fits.
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // The lines `text` takes at `width` pixels with `font`, at most `maxLines`, the last one
    // elided when the text does not fit.
    static QStringList fittedLines(const QString& text, const QFont& font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    int maxLines_;
    QString fullText_;
};

}  // namespace vandrel

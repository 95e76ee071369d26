/*
 * Shows a plain-text string wrapped to at most maxLines_ lines, the last one elided. fullText_
 * keeps the whole string, and refit rebuilds the shown text from it through fittedLines whenever
 * the text, the width or the font changes. heightForWidth and sizeHint call the same fittedLines,
 * so the layout reserves as many lines as are drawn.
 */
#include "shared/line_limited_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace vandrel {

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    // QLabel's own wrapping stays off: the shown text already carries its line breaks from
    // fittedLines.
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString& text) {
    fullText_ = text;
    // A tooltip that looks like markup would be shown as rich text: escape it.
    setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    refit();
    // The height for a width may have changed with the text, so the layout asks again.
    updateGeometry();
}

QStringList LineLimitedLabel::fittedLines(const QString& text, const QFont& font, int width,
                                          int maxLines) {
    QStringList lines;
    if (text.isEmpty()) return lines;
    width = std::max(width, 1);
    QString flowing = text;
    // A newline becomes a line separator so QTextLayout breaks the line there.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(font);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With one slot left, this line takes everything from its start, line breaks turned into
        // spaces, elided to the width; with maxLines 1 that is the whole text.
        if (lines.size() == maxLines - 1) {
            // The last line holds the rest, cut to fit.
            QString rest = flowing.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            rest = rest.simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString piece = flowing.mid(line.textStart(), line.textLength());
        // The separator ending a forced break belongs to the line's text and is removed.
        piece.remove(QChar::LineSeparator);
        lines.append(piece.trimmed());
    }
    layout.endLayout();
    return lines;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    // At least one line, so an empty label keeps the height of one.
    const int count = std::max<qsizetype>(
        1, fittedLines(fullText_, font(),
                       width - contentsMargins().left() - contentsMargins().right(), maxLines_)
               .size());
    return count * fontMetrics().lineSpacing() + margins;
}

QSize LineLimitedLabel::sizeHint() const {
    // As wide as the text on one line; the layout gives less and the height follows.
    const int oneLine = fontMetrics().horizontalAdvance(QString(fullText_).replace('\n', ' '));
    const int w = oneLine + contentsMargins().left() + contentsMargins().right();
    // Once laid out, the height follows the actual width; before that, the one-line width.
    return {w, heightForWidth(width() > 0 ? width() : w)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return {0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) refit();
}

void LineLimitedLabel::refit() {
    const QString shown =
        fittedLines(fullText_, font(), contentsRect().width(), maxLines_).join(QLatin1Char('\n'));
    // setText only when the result differs.
    if (shown != text()) setText(shown);
}

}  // namespace vandrel

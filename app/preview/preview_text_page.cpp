/*
 * Lays out a read-only QPlainTextEdit above a caption note. The Look fixes the font scale, the
 * margins and whether the editor background is see-through. setExcerpt() replaces the text and
 * shows the note only for a truncated excerpt.
 */
#include "preview/preview_text_page.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "shared/secondary_label.hpp"

namespace vandrel {

PreviewTextPage::PreviewTextPage(const Look& look, const QString& textName, const QString& noteName,
                                 QWidget* parent)
    : QWidget(parent),
      text_(new QPlainTextEdit),
      truncated_(new SecondaryLabel(tr("Showing the first 128 KB."))) {
    text_->setObjectName(textName);
    truncated_->setObjectName(noteName);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font's own size is replaced by the application font scaled: with a 10 pt
    // application font and a scale of 0.9 it becomes 9 pt.
    mono.setPointSizeF(QApplication::font().pointSizeF() * look.fontScale);
    text_->setFont(mono);
    if (look.transparent) {
        text_->viewport()->setAutoFillBackground(false);
        // Both are needed: the viewport stops filling, and the style sheet clears the editor's own
        // background.
        text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    }
    truncated_->setCaption(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(look.margin, look.margin, look.margin, look.margin);
    layout->setSpacing(6);
    layout->addWidget(text_, 1);
    layout->addWidget(truncated_);
}

void PreviewTextPage::setExcerpt(const QString& text, bool truncated) {
    text_->setPlainText(text);
    truncated_->setVisible(truncated);
}

void PreviewTextPage::clear() {
    // Only the text is cleared; the note keeps its visibility until the next setExcerpt().
    text_->clear();
}

}  // namespace vandrel

/*
 * A top-level window with three stacked pages (image, text and icon) and a footer button.
 * present() stores the entry, file and kind, clears the image and text, picks the page by the
 * content's kind, then shows, raises and activates the window. Space and Esc close it, through
 * window-scoped shortcuts and also through keyPressEvent. closeEvent emits closed() after the base
 * handling.
 */
#include "preview/preview_window.hpp"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "browser/file_icons.hpp"
#include "preview/preview_image_view.hpp"
#include "preview/preview_text_page.hpp"
#include "shared/secondary_label.hpp"

namespace vandrel {

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      pages_(new QStackedWidget),
      image_(new PreviewImageView(0)),
      textPage_(new PreviewTextPage({1.0, 0, false}, QStringLiteral("previewWindowText"),
                                    QStringLiteral("previewWindowTruncated"))),
      iconPage_(new QWidget),
      icon_(new QLabel),
      iconName_(new QLabel),
      open_(new QPushButton(tr("Open With Default Application"))) {
    setObjectName(QStringLiteral("previewWindow"));
    image_->setObjectName(QStringLiteral("previewWindowImage"));
    open_->setObjectName(QStringLiteral("previewWindowOpen"));
    resize(760, 560);

    icon_->setAlignment(Qt::AlignCenter);
    iconName_->setAlignment(Qt::AlignCenter);
    iconName_->setTextFormat(Qt::PlainText);
    iconName_->setWordWrap(true);
    QFont headline = iconName_->font();
    headline.setWeight(QFont::DemiBold);
    iconName_->setFont(headline);
    auto* iconLayout = new QVBoxLayout(iconPage_);
    iconLayout->addStretch(1);
    iconLayout->addWidget(icon_);
    iconLayout->addWidget(iconName_);
    iconLayout->addStretch(1);

    pages_->addWidget(image_);
    pages_->addWidget(textPage_);
    pages_->addWidget(iconPage_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(open_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(pages_, 1);
    layout->addLayout(footer);

    connect(open_, &QPushButton::clicked, this, &PreviewWindow::openWithDefaultApplication);
    // Space toggles the preview, as in the browser; Esc closes it.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void PreviewWindow::present(const Entry& entry, const QString& file,
                            const PreviewContent& content) {
    entry_ = entry;
    file_ = file;
    kind_ = content.kind;
    setWindowTitle(entry.name());
    // Both pages are emptied first, so the previous object's image or text is not kept behind the
    // page now shown.
    image_->setImage({});
    textPage_->clear();
    switch (content.kind) {
        case PreviewContent::Kind::image:
            image_->setImage(content.image);
            pages_->setCurrentWidget(image_);
            break;
        case PreviewContent::Kind::text:
            textPage_->setExcerpt(content.text, content.truncated);
            pages_->setCurrentWidget(textPage_);
            break;
        // Every other kind, loading or failure included, shows the icon page, and kind_ records it
        // as icon.
        default:
            kind_ = PreviewContent::Kind::icon;
            icon_->setPixmap(FileIcons::icon(entry).pixmap(128, 128));
            iconName_->setText(entry.name());
            pages_->setCurrentWidget(iconPage_);
            break;
    }
    // The window is shown, raised and activated on each call, so an already open window comes to
    // the front with its new content.
    show();
    raise();
    activateWindow();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Emitted after the base handling, on every close event.
    emit closed();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Also when the window is not the active one (its shortcuts then stay silent).
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewWindow::openWithDefaultApplication() {
    // Nothing opens while no file has been presented.
    if (!file_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(file_));
}

}  // namespace vandrel

// The preview window: one object's file shown large, beside the browser
// window: the image scaled to fit, the text excerpt, or the file's icon, with a button that
// opens the file with the desktop's default application. Space and Esc close it.
//
// A top-level window owned by its parent (the browser's window); PreviewController fills and
// shows it. Closing only hides it. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vandrel {

class PreviewImageView;
class PreviewTextPage;

class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    // Shows `content` of `entry`, whose bytes are in the local `file`, and brings the window
    // up (without taking it from the screen when it is open already).
    void present(const Entry& entry, const QString& file, const PreviewContent& content);

    const Entry& entry() const { return entry_; }
    const QString& file() const { return file_; }
    PreviewContent::Kind kind() const { return kind_; }

signals:
    // The window was closed (Esc, Space, or the window manager).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openWithDefaultApplication();

    Entry entry_;
    QString file_;
    PreviewContent::Kind kind_ = PreviewContent::Kind::loading;
    QStackedWidget* pages_;
    PreviewImageView* image_;
    PreviewTextPage* textPage_;
    QWidget* iconPage_;
    QLabel* icon_;
    QLabel* iconName_;
    QPushButton* open_;
};

}  // namespace vandrel

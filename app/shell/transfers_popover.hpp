// The transfers popover: a frame hanging under the toolbar button "Transfers".
//
// Opened by the user it is a Qt::Popup (it takes the input grab and closes on a click
// outside). Opened by itself, when transfers were queued, it is a panel that neither takes the
// grab nor the focus, so it never steals input from another program or an open dialog; a
// click elsewhere in its window, or on the button, closes it. Lives on the GUI thread, owned
// by its main window. A size grip in its corner resizes it; the size is kept while the
// application runs.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

class QSizeGrip;
class QVBoxLayout;

namespace vandrel {

class TransfersPopover : public QFrame {
    Q_OBJECT

public:
    // `anchor` is the button it hangs under; `window` the main window it belongs to.
    TransfersPopover(QWidget* anchor, QWidget* window);

    // Replaces what the popover shows (it takes ownership); the transfers list goes here.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    bool isOpen() const { return isVisible(); }
    // True while open as the grabbing popup (opened by the user).
    bool isPopup() const { return isVisible() && windowType() == Qt::Popup; }

    // Opens as a popup, or closes when open.
    void toggle();
    // Opens as a panel without grab or focus; does nothing when already open.
    void openByItself();

signals:
    void openChanged(bool open);

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openAs(Qt::WindowFlags flags);
    void place();

    QWidget* anchor_;
    QPointer<QWidget> window_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QSizeGrip* grip_;
    // When the popup last closed: the click on the button that closed it must not reopen it.
    QElapsedTimer hiddenAt_;
};

}  // namespace vandrel

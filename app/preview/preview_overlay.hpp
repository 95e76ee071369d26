// "Preparing preview…": a small translucent panel with a spinner, centred over the widget it
// is made for (the browser's table), shown exactly while a PreviewController is preparing.
// It takes no clicks. A child of the widget it covers; GUI thread only.
#pragma once

#include <QWidget>

namespace vandrel {

class PreviewController;

class PreviewOverlay : public QWidget {
    Q_OBJECT

public:
    // Covers `over` (its parent) and follows `controller`, which must outlive it.
    PreviewOverlay(PreviewController& controller, QWidget* over);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
};

}  // namespace vandrel

// A small spinning indicator for work of unknown length ("Connecting…", a bucket list being
// loaded). GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>

namespace vandrel {

class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    // `side` in pixels; 0 takes the style's small icon size.
    explicit BusyIndicator(QWidget* parent = nullptr, int side = 0);

    // The indicator spins while it is visible and stands still (no timer) while hidden.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int side_;
    int step_ = 0;
};

}  // namespace vandrel

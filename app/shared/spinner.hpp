// A small indeterminate progress indicator: a turning arc in the text colour. Animates only
// while visible.
#pragma once

#include <QTimer>
#include <QWidget>

namespace vandrel {

class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr, int size = 16);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace vandrel

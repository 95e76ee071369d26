// The toolbar button "Transfers": the number of queued and running transfers is painted as a
// badge on its icon.
#pragma once

#include <QToolButton>

namespace vandrel {

class TransfersButton : public QToolButton {
    Q_OBJECT

public:
    explicit TransfersButton(QWidget* parent = nullptr);

    int count() const { return count_; }
    // Shows `count` in the badge; zero hides it.
    void setCount(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
};

}  // namespace vandrel

// What the transfers popover shows until the transfers list takes its place: its title and
// how many transfers are queued or running. Follows the transfer center; GUI thread only.
#pragma once

#include <QWidget>

namespace vandrel {

class SecondaryLabel;
class TransferCenter;

class TransfersSummary : public QWidget {
    Q_OBJECT

public:
    explicit TransfersSummary(TransferCenter& transfers, QWidget* parent = nullptr);

private:
    void showCount(int activeCount);

    SecondaryLabel* text_;
};

}  // namespace vandrel

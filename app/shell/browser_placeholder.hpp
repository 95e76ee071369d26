// What the detail area shows for a selected bucket until the full bucket browser takes its
// place: the bucket's name, the folder shown and its rows, with folders opened by a double
// click. It owns the bucket's BrowserModel and tells the transfer center which folder it shows
// (currentFolder), and reloads when an upload into its bucket has ended.
//
// The browser view replaces this class in DetailPane::makeBrowser(); the model, the
// currentFolder and the reload rules move there with it. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QToolButton;

namespace vandrel {

class BrowserModel;
class SecondaryLabel;
class TransferCenter;

class BrowserPlaceholder : public QWidget {
    Q_OBJECT

public:
    // Takes `model` and lists its folder at once.
    BrowserPlaceholder(std::unique_ptr<BrowserModel> model, TransferCenter& transfers,
                       QWidget* parent = nullptr);
    ~BrowserPlaceholder() override;

    BrowserModel& model() const { return *model_; }

private:
    void showRows();
    void showFolder();

    std::unique_ptr<BrowserModel> model_;
    TransferCenter& transfers_;
    QToolButton* back_;
    QLabel* title_;
    SecondaryLabel* status_;
    QListWidget* rows_;
};

}  // namespace vandrel

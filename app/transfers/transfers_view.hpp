// The transfers list: the header ("Transfers", "Resume All" while some transfer is interrupted,
// and "Clear Finished"), a divider, and either the
// "No Transfers" placeholder or one row per transfer of the shared center, newest first.
//
// The rows are a QListView over TransfersListModel drawn by TransferRowDelegate: no widget
// per row, so thousands of queued files stay smooth. Holds nothing but the center's
// reference; lives on the GUI thread, the center outlives it.
#pragma once

#include <QWidget>

class QListView;
class QPushButton;
class QStackedWidget;

namespace vandrel {

class EmptyState;
class TransferCenter;
class TransferRowDelegate;
class TransfersListModel;

class TransfersView : public QWidget {
    Q_OBJECT

public:
    explicit TransfersView(TransferCenter& center, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    TransfersListModel* model() const { return model_; }
    TransferRowDelegate* delegate() const { return delegate_; }
    QPushButton* clearFinishedButton() const { return clearFinished_; }
    QPushButton* resumeAllButton() const { return resumeAll_; }
    // True while there is no transfer and the placeholder shows.
    bool showsPlaceholder() const;

private:
    // "Clear Finished" is enabled exactly when some transfer has ended.
    void updateClearFinished();
    // "Resume All" shows while some transfer is interrupted.
    void updateResumeAll();
    // Removes the interrupted transfer at `index`; tells the user when that failed.
    void removeInterrupted(const QModelIndex& index);
    void updatePage();

    TransferCenter& center_;
    TransfersListModel* model_;
    QPushButton* clearFinished_;
    QPushButton* resumeAll_;
    QStackedWidget* pages_;
    EmptyState* placeholder_;
    QListView* list_;
    TransferRowDelegate* delegate_;
};

}  // namespace vandrel

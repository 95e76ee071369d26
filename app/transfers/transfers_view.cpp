/*
 * Builds the transfers panel: a header whose "Resume All" and "Clear Finished" buttons call the
 * center directly, a divider, and a stack that switches between the empty-state placeholder and a
 * list view over TransfersListModel drawn by TransferRowDelegate. The delegate's first button goes
 * to the model's runAction. Its second goes to removeInterrupted, which shows an alert when the
 * model's future fails. The center's count signals keep both header buttons current, and the
 * model's row insertions and removals choose the page, so the placeholder shows exactly when the
 * model has no rows.
 */
#include "transfers/transfers_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "accounts/account_store.hpp"
#include "shared/alerts.hpp"
#include "shared/background.hpp"
#include "shared/empty_state.hpp"
#include "shared/themed_icon.hpp"
#include "transfers/transfer_center.hpp"
#include "transfers/transfer_row_delegate.hpp"
#include "transfers/transfers_list_model.hpp"

namespace vandrel {

namespace {
// Minimum height of the page stack, whichever page is showing.
constexpr int kMinimumListHeight = 180;
}  // namespace

// Members are built in declaration order. delegate_ takes list_ as its parent, which works because
// list_ is declared, and so built, before delegate_.
TransfersView::TransfersView(TransferCenter& center, QWidget* parent)
    : QWidget(parent),
      center_(center),
      model_(new TransfersListModel(center, this)),
      clearFinished_(new QPushButton(tr("Clear Finished"), this)),
      resumeAll_(new QPushButton(tr("Resume All"), this)),
      pages_(new QStackedWidget(this)),
      placeholder_(new EmptyState(QStringLiteral("transfersPlaceholder"),
                                  themedIcon(QStringLiteral("network-transmit-receive")), this)),
      list_(new QListView(this)),
      delegate_(new TransferRowDelegate(list_)) {
    setObjectName(QStringLiteral("transfersView"));
    clearFinished_->setObjectName(QStringLiteral("clearFinishedButton"));
    resumeAll_->setObjectName(QStringLiteral("resumeAllButton"));
    list_->setObjectName(QStringLiteral("transfersList"));

    auto* title = new QLabel(tr("Transfers"), this);
    title->setObjectName(QStringLiteral("transfersTitle"));
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(resumeAll_);
    header->addWidget(clearFinished_);
    connect(clearFinished_, &QPushButton::clicked, &center_, &TransferCenter::clearFinished);
    connect(resumeAll_, &QPushButton::clicked, &center_, &TransferCenter::resumeAll);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("transfersDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    placeholder_->setTitle(tr("No Transfers"));
    placeholder_->setDescription(tr("Drop files on a bucket to upload them."));

    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // With uniform sizes the view takes every row's size from one row, which keeps a long list
    // cheap to lay out. The delegate has to give every row the same height.
    list_->setUniformItemSizes(true);
    // Nothing acts on a selection (each row has its own button; Space and Delete act on the
    // current row), so rows are not selectable.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setAccessibleName(tr("Transfers"));
    connect(delegate_, &TransferRowDelegate::actionTriggered, model_,
            &TransfersListModel::runAction);
    connect(delegate_, &TransferRowDelegate::secondActionTriggered, this,
            &TransfersView::removeInterrupted);

    pages_->addWidget(placeholder_);
    pages_->addWidget(list_);
    // As tall as the popover is made: a long list is looked through in a tall one.
    pages_->setMinimumHeight(kMinimumListHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(divider);
    column->addWidget(pages_, 1);

    // "Clear Finished" depends on three counts, so it is refreshed on each of their signals;
    // "Resume All" depends only on the interrupted count.
    connect(&center_, &TransferCenter::transfersChanged, this, &TransfersView::updateClearFinished);
    connect(&center_, &TransferCenter::activeCountChanged, this,
            &TransfersView::updateClearFinished);
    connect(&center_, &TransferCenter::interruptedCountChanged, this, [this] {
        updateClearFinished();
        updateResumeAll();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TransfersView::updatePage);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TransfersView::updatePage);
    // The signals only report later changes, so the initial state is set here by hand.
    updateClearFinished();
    updateResumeAll();
    updatePage();
}

bool TransfersView::showsPlaceholder() const {
    return pages_->currentWidget() == placeholder_;
}

void TransfersView::updateClearFinished() {
    // Enabled when there are more transfers than active plus interrupted ones, so at least one has
    // ended. With 5 transfers, 2 active and 1 interrupted, 5 > 3 enables it; with 3 transfers all
    // active, 3 > 3 disables it.
    clearFinished_->setEnabled(center_.transfers().size() >
                               center_.activeCount() + center_.interruptedCount());
}

void TransfersView::updateResumeAll() {
    resumeAll_->setVisible(center_.interruptedCount() > 0);
}

void TransfersView::removeInterrupted(const QModelIndex& index) {
    // Only a failed removal is reported: AccountStore::describe turns the exception into text, and
    // the alert goes over the top-level window.
    whenFinished(model_->runSecondAction(index), this, [this](const QFuture<void>& removed) {
        if (std::exception_ptr error = failureOf(removed)) {
            showErrorAlert(window(), AccountStore::describe(error));
        }
    });
}

void TransfersView::updatePage() {
    // The cast gives both branches one pointer type. Otherwise EmptyState* and QListView* have no
    // common type for the conditional.
    pages_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(placeholder_) : list_);
}

}  // namespace vandrel

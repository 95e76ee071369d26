/*
 * Shows accounts and their buckets as a tree over SidebarModel, with header and row widgets placed
 * into the view and context menus for accounts and buckets. The shown selection comes in through
 * setSelection, while a user's choice leaves only as selectionRequested. `showingSelection_` marks
 * current-row changes the code itself causes, so they are not reported as choices. Creating and
 * deleting buckets run an R2Client in the background and finish on this object's thread.
 * `changing_` marks writes started here, so a write failure alerts in this window.
 */
#include "shell/sidebar.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "accounts/account_store.hpp"
#include "shared/alerts.hpp"
#include "shared/background.hpp"
#include "shared/themed_icon.hpp"
#include "shell/bucket_dialogs.hpp"
#include "shell/sidebar_delegate.hpp"
#include "shell/sidebar_model.hpp"
#include "shell/sidebar_rows.hpp"

namespace vandrel {

namespace {

// Re-lays out rows whose height depends on the width (wrapped messages).
class WidthWatcher : public QObject {
public:
    // The watcher is a child of the view and is deleted with it.
    explicit WidthWatcher(QTreeView* view) : QObject(view), view_(view) {
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Row heights that depend on width are measured again on every viewport resize. Returning
        // false lets the resize reach the viewport as usual.
        if (event->type() == QEvent::Resize) view_->doItemsLayout();
        return false;
    }

private:
    QTreeView* view_;
};

// A right-click only opens a row's menu: it neither selects nor opens the bucket under it.
class RightPressFilter : public QObject {
public:
    explicit RightPressFilter(QTreeView* view) : QObject(view) {
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::MouseButtonDblClick) {
            // Right-button press, release and double-click are swallowed, so the view neither
            // changes its current row nor emits clicked or activated. The context menu still
            // arrives, since it comes from a separate context-menu event.
            return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
        }
        return false;
    }
};

}  // namespace

Sidebar::Sidebar(AccountStore& store, QWidget* parent)
    : QWidget(parent),
      store_(store),
      model_(new SidebarModel(store, this)),
      tree_(new QTreeView(this)),
      addAccount_(new QToolButton(this)) {
    setObjectName(QStringLiteral("sidebar"));
    tree_->setObjectName(QStringLiteral("sidebarTree"));
    addAccount_->setObjectName(QStringLiteral("sidebarAddAccountButton"));

    tree_->setModel(model_);
    tree_->setItemDelegate(new SidebarDelegate(tree_));
    tree_->header()->hide();
    tree_->setRootIsDecorated(false);
    // Users cannot collapse account sections; `rebuild` expands all of them instead.
    tree_->setItemsExpandable(false);
    tree_->setIndentation(14);
    tree_->setUniformRowHeights(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setIconSize(QSize(16, 16));
    tree_->setAccessibleName(tr("Accounts and buckets"));
    // Both filters take the tree as parent, so the unnamed `new` results are owned and deleted
    // with it.
    new WidthWatcher(tree_);
    new RightPressFilter(tree_);

    addAccount_->setText(tr("Add Account"));
    addAccount_->setToolTip(tr("Add Account"));
    addAccount_->setAccessibleName(tr("Add Account"));
    addAccount_->setIcon(themedIcon(QStringLiteral("list-add")));
    addAccount_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addAccount_->setAutoRaise(true);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 4);
    bar->addWidget(addAccount_);
    bar->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tree_, 1);
    column->addLayout(bar);

    connect(addAccount_, &QToolButton::clicked, this, &Sidebar::addAccountRequested);
    connect(model_, &SidebarModel::sectionRebuilt, this, &Sidebar::sectionRebuilt);
    connect(&store_, &AccountStore::accountsChanged, this, &Sidebar::rebuild);
    // A pin, unpin or public domain that could not be written: told in the window where it
    // was changed, or else in the active one.
    connect(&store_, &AccountStore::writeFailed, this, [this](const QString& message) {
        // Every window's sidebar hears this signal. Only the one whose `change` is running, or
        // else the sidebar of the active window, shows the alert, so one failure gives one
        // message.
        if (changing_ || window()->isActiveWindow()) alert(message);
    });
    connect(&store_, &AccountStore::bucketsChanged, this, [this](const QUuid& id) {
        // Rebuilding a section resets the scroll position, so it is saved here and restored after
        // the selection is shown again.
        const int scroll = tree_->verticalScrollBar()->value();
        // Removed rows move the tree's current row elsewhere: that is no choice of the user.
        showingSelection_ = true;
        model_->rebuildSection(id);
        showingSelection_ = false;
        showSelectionInTree();
        tree_->verticalScrollBar()->setValue(scroll);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (showingSelection_) return;
                if (std::optional<BucketRef> ref = SidebarModel::bucket(current)) {
                    // Only bucket rows count. A choice equal to the current `selection_` is not
                    // requested again.
                    if (ref != selection_) emit selectionRequested(ref);
                }
            });
    // A bucket chosen with the mouse or Return: the window goes on in its browser.
    for (auto signal : {&QTreeView::clicked, &QTreeView::activated}) {
        // Clicked and activated both report the pick, even for the bucket already selected, so the
        // window can move on to its browser.
        connect(tree_, signal, this, [this](const QModelIndex& index) {
            if (SidebarModel::bucket(index)) emit bucketPicked();
        });
    }
    connect(tree_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = tree_->indexAt(at);
        const QPoint global = tree_->viewport()->mapToGlobal(at);
        if (std::optional<BucketRef> ref = SidebarModel::bucket(index)) {
            showMenu(bucketMenu(*ref), global);
        } else if (index.isValid() && SidebarModel::kind(index) == SidebarModel::Kind::account) {
            showMenu(accountMenu(SidebarModel::accountID(index)), global);
        }
    });
    rebuild();
}

void Sidebar::rebuild() {
    // Same steps as a single section, but for the whole model, with `expandAll` because new header
    // rows start collapsed.
    const int scroll = tree_->verticalScrollBar()->value();
    showingSelection_ = true;
    model_->rebuild();
    showingSelection_ = false;
    tree_->expandAll();
    showSelectionInTree();
    tree_->verticalScrollBar()->setValue(scroll);
}

void Sidebar::sectionRebuilt(const QUuid& accountID) {
    // Index widgets belong to the rows the rebuild replaced, so the header and special rows get
    // fresh widgets each time.
    const QModelIndex header = model_->headerOf(accountID);
    if (!header.isValid()) return;
    tree_->expand(header);
    auto* headerRow = new AccountHeaderRow(header.data().toString());
    const AccountStore::BucketsState state = store_.bucketsState(accountID);
    // The header shows busy only while loading with a list already present, as on a reload. A
    // first load without a value does not set it.
    headerRow->setBusy(state.kind() == AccountStore::BucketsState::Kind::loading &&
                       state.value().has_value());
    headerRow->menuButton()->setProperty("accountID", accountID);
    connect(headerRow, &AccountHeaderRow::menuRequested, this,
            [this, accountID](const QPoint& at) { showMenu(accountMenu(accountID), at); });
    tree_->setIndexWidget(header, headerRow);
    for (int r = 0; r < model_->rowCount(header); ++r) {
        const QModelIndex row = model_->index(r, 0, header);
        // Only loading and pin-button rows get widgets; the delegate draws all other rows.
        switch (SidebarModel::kind(row)) {
            case SidebarModel::Kind::loading:
                tree_->setIndexWidget(row, new LoadingRow);
                break;
            case SidebarModel::Kind::pinButton: {
                auto* pin = new PinButtonRow;
                connect(pin, &PinButtonRow::clicked, this,
                        [this, accountID] { askBucketName(false, accountID); });
                tree_->setIndexWidget(row, pin);
                break;
            }
            default:
                break;
        }
    }
}

void Sidebar::setSelection(const std::optional<BucketRef>& selection) {
    // Stores the selection and shows it without emitting, since `showSelectionInTree` sets the
    // guard.
    selection_ = selection;
    showSelectionInTree();
}

void Sidebar::showSelectionInTree() {
    showingSelection_ = true;
    // A selection with no row, such as a bucket not yet listed, clears the tree's selection while
    // `selection_` keeps its value, so it shows again once the row appears.
    const QModelIndex index = selection_ ? model_->indexOf(*selection_) : QModelIndex();
    if (index.isValid()) {
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        tree_->selectionModel()->clear();
    }
    showingSelection_ = false;
}

void Sidebar::showMenu(QMenu* menu, const QPoint& globalPosition) {
    menu->popup(globalPosition);
}

QMenu* Sidebar::accountMenu(const QUuid& accountID) {
    // Only one context menu is kept; the previous one is deleted later rather than at once.
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu_ = menu;
    auto add = [&](const char* name, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // What needs the account's secret waits until the keyring has been read.
    const bool secretsLoaded = store_.secretsLoaded();
    add("createBucketAction", tr("Create Bucket…"), [this, accountID] {
        askBucketName(true, accountID);
    })->setEnabled(secretsLoaded);
    add("pinBucketAction", tr("Add Bucket by Name…"),
        [this, accountID] { askBucketName(false, accountID); });
    QAction* reload = add("reloadBucketsAction", tr("Reload Buckets"),
                          [this, accountID] { store_.loadBuckets(accountID); });
    reload->setIcon(themedIcon(QStringLiteral("view-refresh")));
    reload->setEnabled(secretsLoaded);
    menu->addSeparator();
    add("editAccountAction", tr("Edit Account…"), [this, accountID] {
        // The account is looked up when the action fires, so one removed meanwhile opens no
        // editor.
        if (std::optional<Account> account = store_.account(accountID))
            emit editAccountRequested(*account);
    });
    QAction* remove = add("removeAccountAction", tr("Remove Account"),
                          [this, accountID] { askRemoveAccount(accountID); });
    remove->setIcon(themedIcon(QStringLiteral("list-remove")));
    // Removing deletes the secret from the keyring, which would wait for the read under way.
    remove->setEnabled(secretsLoaded);
    return menu;
}

QMenu* Sidebar::bucketMenu(const BucketRef& bucket) {
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bucketMenu"));
    menu_ = menu;
    std::optional<Account> account = store_.account(bucket.accountID);
    // Unpinning is offered only for buckets pinned by name, not for those that come only from the
    // account's list.
    if (account && account->pinnedBuckets.contains(bucket.name)) {
        QAction* unpin = menu->addAction(tr("Remove from Sidebar"));
        unpin->setObjectName(QStringLiteral("unpinBucketAction"));
        connect(unpin, &QAction::triggered, this, [this, bucket] {
            change([&] { store_.unpin(bucket.name, bucket.accountID); });
            // The row is gone unless the account's list names the bucket too.
            if (selection_ == bucket && !model_->indexOf(bucket).isValid())
                emit selectionRequested(std::nullopt);
        });
    }
    QAction* domain = menu->addAction(tr("Public Domain…"));
    domain->setObjectName(QStringLiteral("publicDomainAction"));
    connect(domain, &QAction::triggered, this, [this, bucket] { askPublicDomain(bucket); });
    menu->addSeparator();
    QAction* remove =
        menu->addAction(themedIcon(QStringLiteral("edit-delete")), tr("Delete Bucket…"));
    remove->setObjectName(QStringLiteral("deleteBucketAction"));
    // Deleting needs a client and so the secrets, like creating.
    remove->setEnabled(store_.secretsLoaded());
    connect(remove, &QAction::triggered, this, [this, bucket] { askDeleteBucket(bucket); });
    return menu;
}

void Sidebar::askBucketName(bool create, const QUuid& accountID) {
    auto* dialog = new BucketNameDialog(
        create ? BucketNameDialog::Purpose::create : BucketNameDialog::Purpose::pin, window());
    connect(dialog, &BucketNameDialog::submitted, this,
            [this, create, accountID](const QString& name) {
                submitBucketName(create, accountID, name);
            });
    dialog->open();
}

void Sidebar::submitBucketName(bool create, const QUuid& accountID, const QString& typed) {
    // Surrounding spaces are dropped, and an empty or blank name does nothing.
    const QString name = typed.trimmed();
    if (name.isEmpty()) return;
    if (!create) {
        change([&] { store_.pin(name, accountID); });
        // A pin that could not be written has been told; there is nothing to select then.
        if (store_.bucketNames(accountID).contains(name))
            emit selectionRequested(BucketRef{accountID, name});
        return;
    }
    std::optional<kestovar::R2Client> client = clientFor(accountID);
    // `clientFor` has already shown why there is no client.
    if (!client) return;
    // The worker gets its own client and the name as a std::string. The continuation with `this`
    // as context runs back on the sidebar's thread and is dropped if the sidebar is gone.
    runInBackground([client = std::move(*client), name = name.toStdString()] {
        client.createBucket(name);
    }).then(this, [this, accountID, name](QFuture<void> done) {
        if (std::exception_ptr error = failureOf(done)) {
            alert(AccountStore::describe(error, AccountStore::ErrorContext::other));
            return;
        }
        // Selection waits until the reloaded list contains the new bucket, so the row exists when
        // it is requested.
        store_.loadBuckets(accountID).then(this, [this, accountID, name] {
            emit selectionRequested(BucketRef{accountID, name});
        });
    });
}

void Sidebar::askDeleteBucket(const BucketRef& bucket) {
    confirmDestructive(window(), QStringLiteral("deleteBucketConfirmation"), tr("Delete Bucket?"),
                       tr("Delete bucket “%1”?").arg(bucket.name),
                       tr("Only empty buckets can be deleted."), tr("Delete Bucket"),
                       [this, bucket, guard = QPointer<Sidebar>(this)] {
                           if (guard) deleteBucket(bucket);
                       });
}

void Sidebar::deleteBucket(const BucketRef& bucket) {
    std::optional<kestovar::R2Client> client = clientFor(bucket.accountID);
    if (!client) return;
    runInBackground([client = std::move(*client), name = bucket.name.toStdString()] {
        client.deleteBucket(name);
    }).then(this, [this, bucket](QFuture<void> done) {
        if (std::exception_ptr error = failureOf(done)) {
            alert(AccountStore::describe(error, AccountStore::ErrorContext::other));
            return;
        }
        // After a delete succeeds, the name is unpinned so a pin does not keep a row for the
        // bucket. The selection is cleared if it was this bucket, and the list is loaded again.
        change([&] { store_.unpin(bucket.name, bucket.accountID); });
        if (selection_ == bucket) emit selectionRequested(std::nullopt);
        store_.loadBuckets(bucket.accountID);
    });
}

void Sidebar::askPublicDomain(const BucketRef& bucket) {
    std::optional<Account> account = store_.account(bucket.accountID);
    if (!account) return;
    auto* dialog =
        new PublicDomainDialog(bucket.name, account->publicDomains.value(bucket.name), window());
    connect(dialog, &PublicDomainDialog::saved, this, [this, bucket](const QString& domain) {
        change([&] { store_.setPublicDomain(domain, bucket.name, bucket.accountID); });
    });
    dialog->open();
}

void Sidebar::askRemoveAccount(const QUuid& accountID) {
    std::optional<Account> account = store_.account(accountID);
    if (!account) return;
    confirmDestructive(
        window(), QStringLiteral("removeAccountConfirmation"), tr("Remove Account?"),
        tr("Remove “%1”?").arg(account->name),
        tr("Its secret access key is deleted from the keyring. Files in R2 aren't "
           "touched."),
        tr("Remove Account"), [this, accountID, guard = QPointer<Sidebar>(this)] {
            if (!guard) return;
            const std::optional<QString> failure = store_.remove(accountID);
            // An account that could not be removed stays selected.
            if (selection_ && selection_->accountID == accountID && !store_.account(accountID))
                emit selectionRequested(std::nullopt);
            if (failure) alert(*failure);
        });
}

void Sidebar::alert(const QString& message) {
    // Errors are shown over the window this sidebar sits in.
    showErrorAlert(window(), message);
}

std::optional<kestovar::R2Client> Sidebar::clientFor(const QUuid& accountID) {
    // Before the keyring has been read the store would wait for it on this thread.
    if (!store_.secretsLoaded()) {
        alert(tr("The keyring is still being read. Try again in a moment."));
        return std::nullopt;
    }
    std::optional<kestovar::R2Client> client = store_.client(accountID);
    if (!client) alert(store_.missingSecretText());
    return client;
}

void Sidebar::change(const std::function<void()>& write) {
    // `changing_` is true only during the synchronous write, so a `writeFailed` emitted inside it
    // is shown by this sidebar even when its window is not active.
    changing_ = true;
    write();
    changing_ = false;
}

}  // namespace vandrel

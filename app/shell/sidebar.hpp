// The sidebar of a main window: every account as a section of bucket rows with the state of
// its bucket list, the account and bucket menus, and the dialogs that create, pin, delete
// and publish buckets and remove accounts.
//
// The selection belongs to the ContentView: the sidebar shows it (setSelection) and asks for
// changes (selectionRequested). Bucket operations run off the GUI thread; their answers are
// applied with this widget as context, so a closed window drops them. Those that need the
// account's secret are refused until the store has read the keyring. Failed writes of the
// account list show in its error alert. GUI thread only.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "accounts/account.hpp"
#include "kestovar/r2_client.hpp"
#include "shell/bucket_ref.hpp"

class QMenu;
class QToolButton;
class QTreeView;

namespace vandrel {

class AccountStore;
class SidebarModel;

class Sidebar : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(AccountStore& store, QWidget* parent = nullptr);

    // Shows `selection` as the selected row (none when its row is not listed).
    void setSelection(const std::optional<BucketRef>& selection);
    const std::optional<BucketRef>& selection() const { return selection_; }

    QTreeView* tree() const { return tree_; }
    SidebarModel* model() const { return model_; }

    // The account menu: Create Bucket…, Add Bucket by Name…, Reload Buckets, Edit Account…,
    // Remove Account. Replaces the menu built before; the sidebar owns it.
    QMenu* accountMenu(const QUuid& accountID);
    // A bucket row's menu: Remove from Sidebar (pinned only), Public Domain…, Delete Bucket….
    QMenu* bucketMenu(const BucketRef& bucket);

    // The operations behind the menus, each opening its dialog first.
    void askBucketName(bool create, const QUuid& accountID);
    void askDeleteBucket(const BucketRef& bucket);
    void askPublicDomain(const BucketRef& bucket);
    void askRemoveAccount(const QUuid& accountID);
    // Trims `name`; empty does nothing. Create asks the service, then reloads the list and
    // selects the bucket; pin adds the name and selects it at once.
    void submitBucketName(bool create, const QUuid& accountID, const QString& name);
    void deleteBucket(const BucketRef& bucket);

signals:
    void selectionRequested(const std::optional<BucketRef>& selection);
    // A bucket row was clicked or activated (Return): the user means to work in it.
    void bucketPicked();
    void addAccountRequested();
    void editAccountRequested(const Account& account);

private:
    void rebuild();
    void sectionRebuilt(const QUuid& accountID);
    void showSelectionInTree();
    void showMenu(QMenu* menu, const QPoint& globalPosition);
    void alert(const QString& message);
    // The account's client; nothing, after an alert saying why, when there is none yet.
    std::optional<kestovar::R2Client> clientFor(const QUuid& accountID);
    // Runs a change of the account list, whose failure this window then tells.
    void change(const std::function<void()>& write);

    AccountStore& store_;
    SidebarModel* model_;
    QTreeView* tree_;
    QToolButton* addAccount_;
    std::optional<BucketRef> selection_;
    bool showingSelection_ = false;
    bool changing_ = false;
    QPointer<QMenu> menu_;
};

}  // namespace vandrel

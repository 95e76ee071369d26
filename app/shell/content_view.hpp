// The content of a main window: the sidebar and the detail area side by side in a splitter,
// the window's bucket selection (remembered under lastBucket), and the account form.
//
// start() runs once the window has been shown and the store has read the keyring: it
// restores the remembered selection, then loads every account's bucket list. The detail follows the
// selection, the store and the connection preferences. GUI thread only; one per main window.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "accounts/account.hpp"
#include "shell/bucket_ref.hpp"

class QSplitter;

namespace vandrel {

class AccountForm;
class AccountStore;
class DetailPane;
class Sidebar;
class TransferCenter;

class ContentView : public QWidget {
    Q_OBJECT

public:
    ContentView(AccountStore& store, TransferCenter& transfers, QWidget* parent = nullptr);

    const std::optional<BucketRef>& selection() const { return selection_; }
    // Selects a bucket (or nothing): the sidebar shows it, the detail follows, and it is
    // remembered under lastBucket.
    void setSelection(const std::optional<BucketRef>& selection);

    // Restores the remembered selection, then loads all bucket lists. Call it once the store
    // has read the keyring (AccountStore::secretsLoaded()), so that nothing waits for it.
    // Emits started() once the selection is restored; runs once.
    void start();
    bool hasStarted() const { return started_; }

    // Opens the account form for a new account (nothing given) or for `account`. Only one
    // form per window: an open one is raised instead.
    void openAccountForm(const std::optional<Account>& account = std::nullopt);
    // The open account form, or null.
    AccountForm* accountForm() const;

    Sidebar* sidebar() const { return sidebar_; }
    DetailPane* detail() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }

signals:
    void selectionChanged(const std::optional<BucketRef>& selection);
    // The remembered selection has been restored (or there was none).
    void started();
    // All bucket lists loaded at start have answered.
    void bucketsLoaded();

private:
    void refreshDetail();

    AccountStore& store_;
    TransferCenter& transfers_;
    QSplitter* splitter_;
    Sidebar* sidebar_;
    DetailPane* detail_;
    std::optional<BucketRef> selection_;
    bool started_ = false;
    QPointer<AccountForm> form_;
};

}  // namespace vandrel

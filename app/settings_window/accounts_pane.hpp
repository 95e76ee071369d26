// The Accounts tab of the settings window: the list of accounts (name, and the provider's
// account ID below it), "+" to add one, "−" to remove the selected one after asking, and
// "Edit…" to open it in the account form. Shows "No accounts" while there are none.
//
// Lives on the GUI thread; the store must outlive it. The list follows the store's changes
// and keeps its selection by account id.
#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QListView;

namespace vandrel {

class AccountStore;
class SecondaryLabel;

class AccountsPane : public QWidget {
    Q_OBJECT

public:
    explicit AccountsPane(AccountStore& store, QWidget* parent = nullptr);

    // The selected account's id; nothing when no row is selected.
    std::optional<QUuid> selection() const;
    // Selects the account's row (none when `id` is empty or not listed).
    void setSelection(const std::optional<QUuid>& id);

    // Opens the account form for a new account.
    void addAccount();
    // Opens the account form on the selected account.
    void editSelected();
    // Asks whether to remove the selected account; removes it when confirmed.
    void removeSelected();

private:
    void updateButtons();

    AccountStore& store_;
    QListView* list_;
    SecondaryLabel* empty_;
    QAbstractButton* remove_;
    QAbstractButton* edit_;
    std::optional<QUuid> keptSelection_;
};

}  // namespace vandrel

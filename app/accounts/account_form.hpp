// The dialog that adds an account or edits one. Saving first tests the typed credentials
// against the provider (off the GUI thread) and stores the account only when the test passes.
//
// Window-modal; open it with open(). It deletes itself when closed. Cancel (or Esc) closes it
// and abandons a save still running: its requests are stopped and nothing is stored. The
// secret is never read back into the form. Lives on the GUI thread; the store must outlive it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <stop_token>

#include "accounts/account.hpp"
#include "accounts/account_form_status.hpp"
#include "kestovar/models.hpp"
#include "kestovar/r2_client.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vandrel {

class AccountStore;

class AccountForm : public QDialog {
    Q_OBJECT

public:
    using Status = AccountFormStatus;

    // Edits `account`, or adds a new one when there is none.
    AccountForm(AccountStore& store, std::optional<Account> account, QWidget* parent = nullptr);
    ~AccountForm() override;

    // True when the form was opened without an account.
    bool isNew() const { return isNew_; }
    bool secretRequired() const { return secretRequired_; }
    // The account record as the fields currently describe it (not trimmed, name not filled in).
    Account account() const;

    // "https://" + the trimmed account ID (or "<account-id>") + "." + the jurisdiction's host.
    QString endpoint() const;
    static QString endpoint(const QString& accountID, kestovar::R2Jurisdiction jurisdiction);
    // The Buckets field split at commas and white space, empty and repeated names dropped.
    QStringList bucketNames() const;
    static QStringList bucketNames(const QString& bucketsText);
    // Account ID and Access Key ID not blank, and a secret typed when one is required (a new
    // account, or one whose secret the keyring lacks).
    bool canSave() const;
    static bool canSave(const QString& accountID, const QString& accessKeyID, const QString& secret,
                        bool isNew);
    const Status& status() const { return status_; }

    // The provider's dashboard page for creating R2 API tokens (the help link).
    static QUrl tokenPageURL();

public slots:
    // Tests the connection and, when it passes, stores the account, emits saved() and closes.
    // Does nothing while a test runs or canSave() is false.
    void save();
    // Closes without saving; a test still running is stopped and its result dropped.
    void reject() override;

signals:
    // The store has saved the account (the dialog closes right after).
    void saved(const QUuid& accountID);
    void statusChanged(const vandrel::AccountFormStatus& status);

private:
    void buildLayout();
    void setStatus(Status status);
    void updateEndpoint();
    void updateConfirmButton();
    // Lists the buckets with `secret`, then checks the named ones, then stores the account.
    void test(const Account& account, const QString& secret,
              const std::optional<QString>& secretToStore, std::stop_token stop);
    void checkBuckets(const kestovar::R2Client& client, const Account& account,
                      const std::optional<QString>& secretToStore, std::stop_token stop);
    void store(const Account& account, const std::optional<QString>& secret);

    AccountStore& store_;
    Account original_;
    const bool isNew_;
    // A new account, or one whose secret the keyring does not hold: Save needs one typed.
    const bool secretRequired_;
    Status status_;
    std::stop_source stop_;

    QLineEdit* name_ = nullptr;
    QLineEdit* accountID_ = nullptr;
    QComboBox* jurisdiction_ = nullptr;
    QLabel* endpoint_ = nullptr;
    QLineEdit* accessKeyID_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLineEdit* buckets_ = nullptr;
    AccountFormStatusView* statusView_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace vandrel

// The right-hand side of a main window: the browser of the selected bucket, or an empty
// state ("Connect Cloudflare R2", "Choose a Bucket", or the missing-secret notice).
//
// The browser is keyed by DetailKey: while the key stays the same the browser and its model
// live on; when it changes (another bucket, or a change of the connection preferences or of
// the account's connection fields) a new model with a new client replaces them. GUI thread
// only; owned by its ContentView.
#pragma once

#include <QStackedWidget>
#include <QString>
#include <QUuid>
#include <optional>

#include "shell/bucket_ref.hpp"

namespace vandrel {

class AccountStore;
class BrowserModel;
class EmptyState;
class TransferCenter;

class DetailPane : public QStackedWidget {
    Q_OBJECT

public:
    DetailPane(AccountStore& store, TransferCenter& transfers, QWidget* parent = nullptr);

    // Shows what fits the store and `selection` now. A browser whose key is unchanged stays;
    // a bucket is shown blank until the store has read the keyring.
    void showSelection(const std::optional<BucketRef>& selection);
    // Forgets the browser, so that the next showSelection() builds a new one.
    void discardBrowser();
    // Shows nothing at all (before the window has restored its selection); after a moment
    // "Waiting for the keyring…" while the store still waits for the keyring's first read.
    void showBlank();

    // The key of the browser shown, empty when none: account id, bucket, useSystemProxy,
    // partConcurrency and partSizeMiB, "/"-separated, then the account's connection fields.
    QString browserKey() const { return browserKey_; }
    static QString keyFor(const AccountStore& store, const BucketRef& ref);
    // The browser widget shown, or null.
    QWidget* browser() const { return browser_; }

signals:
    void addAccountRequested();
    void editAccountRequested(const QUuid& accountID);

private:
    // The widget that shows `model`: the seam for the bucket browser.
    QWidget* makeBrowser(BrowserModel* model);

    AccountStore& store_;
    TransferCenter& transfers_;
    QWidget* blank_;
    EmptyState* connectState_;
    EmptyState* chooseBucket_;
    EmptyState* missingSecret_;
    EmptyState* keyringWait_;
    QWidget* browser_ = nullptr;
    QString browserKey_;
    QUuid missingSecretAccount_;
};

}  // namespace vandrel

/*
 * Chooses which page of a stacked widget the detail area shows: blank, connect, choose-a-bucket,
 * missing secret, keyring wait, or a bucket browser. showSelection() checks in order for no
 * accounts, no usable selection, a still-valid browser, an unread keyring and a missing client,
 * and only then builds a browser. The live browser is tied to a key made from the bucket, three
 * connection preferences and the account's connection fields. It is reused while that key matches
 * and deleted along with its model when anything else is shown.
 */
#include "shell/detail_pane.hpp"

#include <QTimer>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "preview/browser_preview.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/empty_state.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// How long the blank page may stay up before it is replaced by the keyring notice.
constexpr int kKeyringWaitDelayMs = 500;

}  // namespace

DetailPane::DetailPane(AccountStore& store, TransferCenter& transfers, QWidget* parent)
    : QStackedWidget(parent),
      store_(store),
      transfers_(transfers),
      blank_(new QWidget(this)),
      connectState_(new EmptyState(QStringLiteral("connectState"),
                                   themedIcon(QStringLiteral("network-server")), this)),
      chooseBucket_(new EmptyState(QStringLiteral("chooseBucketState"),
                                   themedIcon(QStringLiteral("drive-harddisk")), this)),
      missingSecret_(new EmptyState(QStringLiteral("missingSecretState"),
                                    themedIcon(QStringLiteral("dialog-password")), this)),
      keyringWait_(new EmptyState(QStringLiteral("keyringWaitState"),
                                  themedIcon(QStringLiteral("dialog-password")), this)) {
    setObjectName(QStringLiteral("detailPane"));
    blank_->setObjectName(QStringLiteral("blankState"));
    connectState_->setTitle(tr("Connect Cloudflare R2"));
    connectState_->setDescription(
        tr("Add an account with an R2 API token to browse your buckets."));
    connectState_->setButtonText(tr("Add Account…"));
    connectState_->setButtonProminent(true);
    chooseBucket_->setTitle(tr("Choose a Bucket"));
    chooseBucket_->setDescription(tr("Pick a bucket in the sidebar."));
    missingSecret_->setTitle(tr("Secret Access Key Missing"));
    missingSecret_->setDescription(
        tr("The keyring holds no secret access key for this account, so its buckets can't be "
           "opened. Edit the account to enter it again."));
    missingSecret_->setButtonText(tr("Edit Account…"));
    keyringWait_->setTitle(tr("Waiting for the keyring…"));
    keyringWait_->setDescription(
        tr("The secret access keys are read from the desktop's keyring. Unlock it if it asks."));
    // The empty states are added once here; only the browser page comes and goes.
    for (QWidget* page :
         {blank_, static_cast<QWidget*>(connectState_), static_cast<QWidget*>(chooseBucket_),
          static_cast<QWidget*>(missingSecret_), static_cast<QWidget*>(keyringWait_)})
        addWidget(page);
    QObject::connect(connectState_, &EmptyState::buttonClicked, this,
                     &DetailPane::addAccountRequested);
    QObject::connect(missingSecret_, &EmptyState::buttonClicked, this,
                     [this] { emit editAccountRequested(missingSecretAccount_); });
    showBlank();
}

QString DetailPane::keyFor(const AccountStore& store, const BucketRef& ref) {
    // With the proxy on, concurrency 4 and part size 8, the key starts "id/bucket/true/4/8",
    // followed by account id, access key id and jurisdiction number when the account exists.
    QStringList parts{ref.accountID.toString(QUuid::WithoutBraces), ref.name,
                      Preferences::boolValue(PreferenceKey::useSystemProxy)
                          ? QStringLiteral("true")
                          : QStringLiteral("false"),
                      QString::number(Preferences::integerValue(PreferenceKey::partConcurrency)),
                      QString::number(Preferences::integerValue(PreferenceKey::partSizeMiB))};
    // An edited account (another account ID, key or jurisdiction) needs a new client too.
    if (std::optional<Account> account = store.account(ref.accountID)) {
        parts << account->accountID << account->accessKeyID
              << QString::number(int(account->jurisdiction));
    }
    return parts.join(QLatin1Char('/'));
}

void DetailPane::showSelection(const std::optional<BucketRef>& selection) {
    if (store_.accounts().isEmpty()) {
        discardBrowser();
        setCurrentWidget(connectState_);
        return;
    }
    // A selection whose account was removed is treated like no selection at all.
    if (!selection || !store_.account(selection->accountID)) {
        discardBrowser();
        setCurrentWidget(chooseBucket_);
        return;
    }
    const QString key = keyFor(store_, *selection);
    // An unchanged key keeps the browser, its model and its loaded state.
    if (browser_ && key == browserKey_) {
        setCurrentWidget(browser_);
        return;
    }
    discardBrowser();
    // Until the keyring has been read a client would wait for it: show nothing meanwhile.
    if (!store_.secretsLoaded()) {
        showBlank();
        return;
    }
    std::optional<kestovar::R2Client> client = store_.client(selection->accountID);
    if (!client) {
        missingSecretAccount_ = selection->accountID;
        // A keyring that could not be read (locked, not answering) says so.
        missingSecret_->setDetail(store_.keyringError().value_or(QString()));
        setCurrentWidget(missingSecret_);
        return;
    }
    // The model is handed over bare; makeBrowser() wraps it in a unique_ptr, so the view owns it.
    auto* model = new BrowserModel(selection->accountID, selection->name, std::move(*client));
    browser_ = makeBrowser(model);
    browserKey_ = key;
    addWidget(browser_);
    setCurrentWidget(browser_);
}

void DetailPane::showBlank() {
    setCurrentWidget(blank_);
    // A keyring that answers at once leaves no trace; one that keeps the window waiting (an
    // unlock prompt, a slow or hung service) is named.
    QTimer::singleShot(kKeyringWaitDelayMs, this, [this] {
        // The page is switched only if nothing else was shown meanwhile and the keyring is still
        // unread.
        if (currentWidget() == blank_ && !store_.secretsLoaded()) setCurrentWidget(keyringWait_);
    });
}

void DetailPane::discardBrowser() {
    if (!browser_) return;
    // Removed from the stack before deletion, and browserKey_ is cleared so that the next
    // showSelection() cannot match a stale key.
    removeWidget(browser_);
    // Its model goes with it and stops its requests.
    delete browser_;
    browser_ = nullptr;
    browserKey_.clear();
}

QWidget* DetailPane::makeBrowser(BrowserModel* model) {
    auto* view = new BrowserView(std::unique_ptr<BrowserModel>(model), store_, transfers_, this);
    BrowserPreview::attach(*view);
    return view;
}

}  // namespace vandrel

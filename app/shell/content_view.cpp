/*
 * Places the sidebar and the detail pane side by side in a splitter and keeps the window's bucket
 * selection. The sidebar asks for selections and ContentView applies them. The detail pane is
 * refreshed on selection changes, account and secret changes, and the three connection
 * preferences. Before start() the detail refresh is held back unless there are no accounts at all.
 * Only one account form is kept open per window.
 */
#include "shell/content_view.hpp"

#include <QHBoxLayout>
#include <QSplitter>

#include "accounts/account_form.hpp"
#include "accounts/account_store.hpp"
#include "browser/browser_view.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/remembered_splitter.hpp"
#include "shell/detail_pane.hpp"
#include "shell/sidebar.hpp"

namespace vandrel {

namespace {

// The sidebar never shrinks below 200 px, and children cannot collapse, so it cannot be dragged
// shut.
constexpr int kSidebarMinimum = 200;
constexpr int kSidebarIdeal = 240;

}  // namespace

ContentView::ContentView(AccountStore& store, TransferCenter& transfers, QWidget* parent)
    : QWidget(parent),
      store_(store),
      transfers_(transfers),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      sidebar_(new Sidebar(store, splitter_)),
      detail_(new DetailPane(store, transfers, splitter_)) {
    setObjectName(QStringLiteral("contentView"));
    splitter_->setObjectName(QStringLiteral("mainSplitter"));
    splitter_->setChildrenCollapsible(false);
    sidebar_->setMinimumWidth(kSidebarMinimum);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    // Only the detail pane grows with the window; the sidebar keeps its width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // Initial widths of 240 and 840 px, applied before rememberSplitter() is given the splitter.
    splitter_->setSizes({kSidebarIdeal, 840});
    rememberSplitter(splitter_, PreferenceKey::sidebarSplitter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(sidebar_, &Sidebar::selectionRequested, this, &ContentView::setSelection);
    // A bucket picked in the sidebar: the keys act on its folder from now on.
    connect(sidebar_, &Sidebar::bucketPicked, this, [this] {
        // The detail may hold a plain placeholder widget, so the cast can fail and then nothing is
        // focused.
        if (auto* browser = qobject_cast<BrowserView*>(detail_->browser())) browser->focusTable();
    });
    connect(sidebar_, &Sidebar::addAccountRequested, this, [this] { openAccountForm(); });
    connect(sidebar_, &Sidebar::editAccountRequested, this,
            [this](const Account& account) { openAccountForm(account); });
    connect(detail_, &DetailPane::addAccountRequested, this, [this] { openAccountForm(); });
    connect(detail_, &DetailPane::editAccountRequested, this, [this](const QUuid& id) {
        // The detail only knows the account id; if the account has vanished from the store no form
        // opens.
        if (std::optional<Account> account = store_.account(id)) openAccountForm(account);
    });
    connect(&store_, &AccountStore::accountsChanged, this, &ContentView::refreshDetail);
    connect(&store_, &AccountStore::secretsChanged, this, &ContentView::refreshDetail);
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, this,
            [this](const QString& key) {
                // These are the three preferences that DetailPane::keyFor() builds into the
                // browser key, so a refresh there replaces the browser with one that uses the new
                // settings.
                if (key == QLatin1String(PreferenceKey::useSystemProxy) ||
                    key == QLatin1String(PreferenceKey::partConcurrency) ||
                    key == QLatin1String(PreferenceKey::partSizeMiB))
                    refreshDetail();
            });
    // Until start() the window shows the empty state for no accounts, or nothing at all: the
    // keyring is read off the GUI thread after the window has been painted.
    if (store_.accounts().isEmpty()) detail_->showSelection(std::nullopt);
}

void ContentView::setSelection(const std::optional<BucketRef>& selection) {
    // The sidebar is set on every call so it matches the request, but remembering, refreshing and
    // the signal happen only on a real change.
    const bool changed = selection != selection_;
    selection_ = selection;
    sidebar_->setSelection(selection);
    if (!changed) return;
    rememberSelection(selection);
    refreshDetail();
    emit selectionChanged(selection);
}

void ContentView::start() {
    if (started_) return;
    started_ = true;
    std::optional<BucketRef> restored = restoredSelection(store_);
    // The selection is stored directly rather than through setSelection(), so the restored value
    // is not written back to preferences.
    selection_ = restored;
    sidebar_->setSelection(restored);
    refreshDetail();
    if (restored) emit selectionChanged(restored);
    emit started();
    store_.loadAllBuckets().then(this, [this] { emit bucketsLoaded(); });
}

void ContentView::refreshDetail() {
    // Before start() a window that has accounts keeps whatever the detail shows; with no accounts
    // the connect state is shown at once.
    if (!started_ && !store_.accounts().isEmpty()) return;
    detail_->showSelection(selection_);
}

AccountForm* ContentView::accountForm() const {
    return form_;
}

void ContentView::openAccountForm(const std::optional<Account>& account) {
    // form_ is a QPointer and becomes null once the form is deleted, which lets a new form open
    // afterwards.
    if (form_) {
        form_->raise();
        form_->activateWindow();
        return;
    }
    auto* form = new AccountForm(store_, account, window());
    form_ = form;
    connect(form, &AccountForm::saved, this, [this](const QUuid& id) {
        // New credentials for the bucket shown: build its browser anew.
        if (selection_ && selection_->accountID == id) {
            // The browser key holds no secret, so a changed secret with an unchanged key would
            // keep the old client; discarding forces a rebuild.
            detail_->discardBrowser();
            refreshDetail();
        }
    });
    form->open();
}

}  // namespace vandrel

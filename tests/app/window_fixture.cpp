/*
 * Drives one VandrelApp and its first MainWindow for the window tests, against the local S3 peer
 * and the private keyring. SetUp checks the keyring mode, calls peer() and clearItem(), and resets
 * the keychain cache and the preferences, so nothing from an earlier test is left. storeAccount
 * writes accounts through a separate AccountStore before open() creates the app and its window.
 * The accessors reach the app's store and transfers and the window's content and sidebar, so they
 * need open() to have run first. TearDown cancels every transfer and waits for none to be active
 * before destroying the app, then clears the preferences again.
 */
#include "window_fixture.hpp"

#include <QTreeView>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "keyring_session.hpp"
#include "peer.hpp"
#include "settings/preferences.hpp"
#include "shell/content_view.hpp"
#include "shell/main_window.hpp"
#include "shell/sidebar.hpp"
#include "shell/sidebar_model.hpp"
#include "shell/vandrel_app.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel::testing {

WindowFixture::WindowFixture() = default;
WindowFixture::~WindowFixture() = default;

void WindowFixture::SetUp() {
    // A fatal failure here ends SetUp at once, so the cache and preference resets below do not run
    // for a test outside the keyring script.
    ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
    peer();
    clearItem();
    Keychain::resetCache();
    // Clearing comes before registering the defaults; the other order would wipe the defaults just
    // registered.
    Preferences::store()->clear();
    Preferences::registerDefaults();
}

void WindowFixture::TearDown() {
    // A test that never called open() has no app, and only the preferences are cleared.
    if (app) {
        // The loop walks a copy of the list, so cancelling does not depend on the center's own
        // list staying unchanged meanwhile.
        for (Transfer* transfer : QList<Transfer*>(app->transfers().transfers()))
            app->transfers().cancel(transfer);
        // The result is not checked: after the default 30 s the app is destroyed whether or not
        // every transfer has stopped.
        waitUntil([&] { return app->transfers().activeCount() == 0; });
        app.reset();
    }
    // This runs after the app is gone, so whatever the app stored up to its destruction is removed
    // as well.
    Preferences::store()->clear();
}

Account WindowFixture::storeAccount(const QString& name, bool scoped, const QStringList& pinned,
                                    bool withSecret) {
    Account account = Account::make();
    account.name = name;
    // Every stored account shares this account ID; only the access key differs between the full
    // and the scoped key.
    account.accountID = QStringLiteral("testacct");
    account.accessKeyID = QString::fromStdString(scoped ? peer().scopedKeyID : peer().keyID);
    account.pinnedBuckets = pinned;
    AccountStore writer;
    // Without withSecret an empty QString is passed as the secret.
    writer.save(account, withSecret
                             ? QString::fromStdString(scoped ? peer().scopedSecret : peer().secret)
                             : QString());
    // The application's store reads the keyring afresh, as after a restart.
    Keychain::resetCache();
    return account;
}

void WindowFixture::open() {
    app = std::make_unique<VandrelApp>();
    window = app->newWindow();
    // The start may take up to 10 000 ms; on a time-out the assertion returns early with app and
    // window already set.
    ASSERT_TRUE(waitUntil([&] { return window->content()->hasStarted(); }, 10'000));
}

void WindowFixture::waitLoaded() {
    ASSERT_TRUE(waitUntil([&] {
        // An account still loading or idle has not answered yet; any other state counts as
        // answered, and with no accounts the wait ends at once.
        for (const Account& account : store().accounts()) {
            if (store().bucketsState(account.id).kind() ==
                    AccountStore::BucketsState::Kind::loading ||
                store().bucketsState(account.id).kind() == AccountStore::BucketsState::Kind::idle)
                return false;
        }
        return true;
    }));
}

// This accessor and the three below dereference app or window, which are set only by open().
AccountStore& WindowFixture::store() const {
    return app->store();
}
TransferCenter& WindowFixture::transfers() const {
    return app->transfers();
}
ContentView& WindowFixture::content() const {
    return *window->content();
}
Sidebar& WindowFixture::sidebar() const {
    return *window->content()->sidebar();
}
QWidget* WindowFixture::windowWidget() const {
    return window;
}

void WindowFixture::answer(const QString& box, const QString& button) {
    QMessageBox* found = waitFor<QMessageBox>(box);
    ASSERT_NE(found, nullptr) << box.toStdString() << " did not open";
    // The button is looked up among the box's children by objectName, not by its visible text.
    auto* chosen = found->findChild<QAbstractButton*>(button);
    ASSERT_NE(chosen, nullptr) << button.toStdString();
    chosen->click();
}

QStringList WindowFixture::sidebarBuckets(const QUuid& accountID) const {
    QStringList names;
    SidebarModel* model = sidebar().model();
    const QModelIndex header = model->headerOf(accountID);
    for (int r = 0; r < model->rowCount(header); ++r) {
        // Only rows that SidebarModel::bucket maps to a BucketRef are counted, so loading, message
        // and pin rows are skipped.
        if (auto ref = SidebarModel::bucket(model->index(r, 0, header))) names.append(ref->name);
    }
    return names;
}

QStringList WindowFixture::sidebarStatus(const QUuid& accountID) const {
    QStringList rows;
    SidebarModel* model = sidebar().model();
    const QModelIndex header = model->headerOf(accountID);
    for (int r = 0; r < model->rowCount(header); ++r) {
        const QModelIndex row = model->index(r, 0, header);
        // Loading and pin rows become fixed placeholders and message rows their display text;
        // bucket rows and any other kinds add nothing.
        switch (SidebarModel::kind(row)) {
            case SidebarModel::Kind::loading:
                rows.append(QStringLiteral("[loading]"));
                break;
            case SidebarModel::Kind::message:
                rows.append(row.data().toString());
                break;
            case SidebarModel::Kind::pinButton:
                rows.append(QStringLiteral("[pin button]"));
                break;
            default:
                break;
        }
    }
    return rows;
}

}  // namespace vandrel::testing

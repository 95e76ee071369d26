/*
 * Sets up and drives an offscreen BrowserView for tests. SetUp builds the account store and then a
 * transfer center on it, and openView builds the model and the view on those two. TearDown cancels
 * the transfers, then destroys the view, the transfers and the store in that order. The helpers
 * find widgets by object name, wait for listings through ListingWatch and write local files into
 * the scratch folder.
 */
#include "browser_view_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>

#include "accounts/keychain.hpp"
#include "browser/browser_sort_filter.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "keyring_session.hpp"
#include "preview/browser_preview.hpp"

namespace vandrel::testing {

void BrowserViewTest::SetUp() {
    // Checked before the base setup, so a run outside the keyring script stops here with its
    // reason.
    ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
    BrowserPeerTest::SetUp();
    clearItem();
    Keychain::resetCache();
    Preferences::registerDefaults();
    store = std::make_unique<AccountStore>();
    // TransferCenter takes the store by reference, so the store is made first and must outlive it.
    transfers = std::make_unique<TransferCenter>(*store);
    ASSERT_TRUE(scratch.isValid());
}

void BrowserViewTest::TearDown() {
    if (transfers) {
        // Iterates a copy of the list, so the loop does not walk the center's live list while
        // cancelling; the outcome of the wait below is ignored.
        for (Transfer* transfer : QList<Transfer*>(transfers->transfers()))
            transfers->cancel(transfer);
        (void)QTest::qWaitFor([&] { return transfers->activeCount() == 0; }, kWaitMs);
    }
    // Message boxes and dialogs are children of the view: they go with it.
    view.reset();
    // The view holds the store and the transfers by reference, so it goes first; the transfers
    // then go before the store they were built on.
    transfers.reset();
    store.reset();
    BrowserPeerTest::TearDown();
}

void BrowserViewTest::saveAccount(const QString& publicDomain) {
    Account record = Account::make();
    record.id = account;
    record.name = QStringLiteral("Test");
    record.accountID = QStringLiteral("testacct");
    record.accessKeyID = QString::fromStdString(peer().keyID);
    if (!publicDomain.isEmpty())
        record.publicDomains.insert(QString::fromStdString(bucket), publicDomain);
    store->save(record, QString::fromStdString(peer().secret));
}

bool BrowserViewTest::listedAfter(const std::function<void()>& action) {
    ListingWatch watch(view->model());
    action();
    return watch.ended();
}

BrowserView& BrowserViewTest::openView(const QString& prefix) {
    std::unique_ptr<BrowserModel> model = makeModel();
    // The watch below begins after open() and before show(), so it ends with a listing started
    // from here on.
    if (!prefix.isEmpty()) model->open(prefix);
    view = std::make_unique<BrowserView>(std::move(model), *store, *transfers);
    BrowserPreview::attach(*view);  // as the main window's browsers have it
    view->resize(1000, 600);
    ListingWatch watch(view->model());
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_TRUE(watch.ended());
    // A listing open() queued may still follow the one started on show.
    (void)QTest::qWaitFor([&] { return !view->model().isLoading(); }, kWaitMs);
    return *view;
}

void BrowserViewTest::answer(const QString& box, const QString& button) {
    QMessageBox* found = waitFor<QMessageBox>(box);
    ASSERT_NE(found, nullptr) << box.toStdString() << " did not open";
    auto* chosen = found->findChild<QAbstractButton*>(button);
    ASSERT_NE(chosen, nullptr) << button.toStdString();
    chosen->click();
}

QStringList BrowserViewTest::shownKeys() const {
    QStringList keys;
    BrowserSortFilter* rows = view->rows();
    // Reads through the sort/filter proxy, so rows hidden by the filter are left out and the order
    // is the one on screen.
    for (int row = 0; row < rows->rowCount(); ++row)
        keys.append(rows->index(row, 0).data(BrowserTableModel::KeyRole).toString());
    return keys;
}

void BrowserViewTest::select(const QStringList& keys) {
    view->selectKeys(QSet<QString>(keys.begin(), keys.end()));
}

QString BrowserViewTest::writeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = QDir(scratch.path()).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An empty path means the file could not be opened. Parent folders are made first, so relative
    // paths such as batch/f000.txt work.
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
}

}  // namespace vandrel::testing

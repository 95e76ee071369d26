// A BrowserView on a bucket of its own on the local peer, offscreen, with an account in the
// private Secret Service, the account store and a transfer center. The model's requests go
// through the BrowserTestSession of BrowserPeerTest, so tests count and edit them.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "accounts/account_store.hpp"
#include "browser/browser_view.hpp"
#include "browser_peer_fixture.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel::testing {

class BrowserViewTest : public BrowserPeerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Saves the model's account in the store; with a public domain for the bucket if given.
    void saveAccount(const QString& publicDomain = {});
    // A shown view on the bucket, at `prefix`, once its first listing has been applied.
    BrowserView& openView(const QString& prefix = {});
    // Runs `action` and waits until the listing it starts has been applied. The watch begins
    // first: a quick listing can end within the action itself.
    bool listedAfter(const std::function<void()>& action);

    // A visible widget of the view's window by objectName, waiting for it.
    template <typename T>
    T* waitFor(const QString& name, int milliseconds = 10'000) {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (T* candidate : view->window()->findChildren<T*>(name)) {
                    if (candidate->isVisible()) found = candidate;
                }
                return found != nullptr;
            },
            milliseconds);
        return found;
    }
    template <typename T>
    T* findVisible(const QString& name) {
        for (T* candidate : view->window()->findChildren<T*>(name)) {
            if (candidate->isVisible()) return candidate;
        }
        return nullptr;
    }
    // Clicks the button `button` of the message box `box` once it is open.
    void answer(const QString& box, const QString& button);
    // The keys of the visible rows, top to bottom.
    QStringList shownKeys() const;
    // Selects rows by key.
    void select(const QStringList& keys);
    // Writes a local file below the scratch folder.
    QString writeFile(const QString& relative, const QByteArray& bytes);

    std::unique_ptr<AccountStore> store;
    std::unique_ptr<TransferCenter> transfers;
    std::unique_ptr<BrowserView> view;
    QTemporaryDir scratch;
};

}  // namespace vandrel::testing

// A VandrelApp with one main window, offscreen, against the local S3 peer and the private
// Secret Service of with_keyring.sh. Accounts stored before open() are there at start, as
// after a restart.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <functional>
#include <memory>

#include "accounts/account.hpp"
#include "shell/bucket_ref.hpp"

namespace vandrel {
class VandrelApp;
class MainWindow;
class ContentView;
class Sidebar;
class AccountStore;
class TransferCenter;
}  // namespace vandrel

namespace vandrel::testing {

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Stores an account on the peer's full-access key (or the scoped one) the way the app
    // does, before the application starts; an empty secret stores none.
    Account storeAccount(const QString& name, bool scoped = false, const QStringList& pinned = {},
                         bool withSecret = true);
    // Starts the application and opens its first window; waits until it has started.
    void open();
    // Waits until every account's bucket list has answered.
    void waitLoaded();

    AccountStore& store() const;
    TransferCenter& transfers() const;
    ContentView& content() const;
    Sidebar& sidebar() const;

    // A widget of the window (or of a dialog of it) by objectName; null after the time-out.
    template <typename T>
    T* waitFor(const QString& name, int milliseconds = 10'000) const {
        T* found = nullptr;
        const bool appeared = QTest::qWaitFor(
            [&] {
                found = findVisible<T>(name);
                return found != nullptr;
            },
            milliseconds);
        return appeared ? found : nullptr;
    }
    template <typename T>
    T* findVisible(const QString& name) const {
        for (T* candidate : windowWidget()->findChildren<T*>(name)) {
            if (candidate->isVisible()) return candidate;
        }
        return nullptr;
    }
    QWidget* windowWidget() const;
    // Clicks the button `name` of the open message box `box`.
    void answer(const QString& box, const QString& button);
    static bool waitUntil(const std::function<bool()>& done, int milliseconds = 30'000) {
        return QTest::qWaitFor(done, milliseconds);
    }
    // Bucket names under the account in the sidebar, in order.
    QStringList sidebarBuckets(const QUuid& accountID) const;
    // The status rows' texts (messages) and kinds under the account.
    QStringList sidebarStatus(const QUuid& accountID) const;

    std::unique_ptr<VandrelApp> app;
    MainWindow* window = nullptr;
};

}  // namespace vandrel::testing

// Completion notifications, received by a fake notification service on the private session
// bus: their texts, and the two conditions that keep them back.
#include "transfers/notifier.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <functional>

#include "fake_notification_service.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel::testing {
namespace {

// Each test starts from an empty store with the defaults registered and a running fake service.
// The focus check matters because a focused application window holds notifications back, as the
// last test shows, so a focus left over from elsewhere would silence every expectation here.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.isRegistered()) << "no private session bus: run under with_keyring.sh";
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
        // Clearing before registering drops a notifyWhenDone of false written by an earlier test,
        // which would otherwise win over the registered default.
        Preferences::store()->clear();
        Preferences::registerDefaults();
    }
    void TearDown() override { Preferences::store()->clear(); }

    FakeNotificationService service;
};

TEST_F(NotifierTest, TitlesAndBodies) {
    struct Case {
        std::function<void()> post;
        const char* title;
        const char* body;
    };
    // Results are compared by index, so the service must record notifications in the order posted.
    // For example, uploadFinished(3, 1, true) gives "1 failed." in place of the clipboard note,
    // and a false third argument leaves the body empty.
    const Case cases[] = {
        {[] { Notifier::uploadFinished(3, 0, true); }, "Uploaded 3 files",
         "The link is on the clipboard."},
        // A failure count replaces the clipboard note.
        {[] { Notifier::uploadFinished(3, 1, true); }, "Uploaded 3 files", "1 failed."},
        {[] { Notifier::uploadFinished(3, 0, false); }, "Uploaded 3 files", ""},
        {[] { Notifier::uploadFinished(0, 2, false); }, "Uploaded 0 files", "2 failed."},
        {[] { Notifier::downloadFinished(0, 2); }, "Downloaded 0 files", "2 failed."},
        {[] { Notifier::downloadFinished(7, 0); }, "Downloaded 7 files", ""},
    };
    for (const Case& c : cases)
        c.post();
    ASSERT_TRUE(service.waitForCount(std::size(cases)));
    // The size check proves that no notification beyond the six arrived.
    ASSERT_EQ(service.received().size(), qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& got = service.received()[qsizetype(i)];
        EXPECT_EQ(got.summary, cases[i].title);
        EXPECT_EQ(got.body, cases[i].body) << cases[i].title;
        EXPECT_EQ(got.appName, "Vandrel");
        // The installed vandrel.desktop and its icon.
        EXPECT_EQ(got.hints.value("desktop-entry").toString(), "vandrel");
        EXPECT_EQ(got.icon, "vandrel");
        // Every batch gets a notification of its own, never replacing an earlier one.
        EXPECT_EQ(got.replacesID, 0u);
    }
}

TEST_F(NotifierTest, NothingWhenTheUserTurnedThemOff) {
    Preferences::setValue(PreferenceKey::notifyWhenDone, false);
    Notifier::uploadFinished(2, 0, true);
    Notifier::downloadFinished(2, 1);
    // With nothing expected there is no count to wait for, so settle() comes before the emptiness
    // check.
    ASSERT_TRUE(service.settle());
    EXPECT_TRUE(service.received().isEmpty());

    // The same call now notifies, so the preference is read at each call rather than once.
    Preferences::setValue(PreferenceKey::notifyWhenDone, true);
    Notifier::downloadFinished(2, 1);
    ASSERT_TRUE(service.waitForCount(1));
    EXPECT_EQ(service.received()[0].summary, "Downloaded 2 files");
}

TEST_F(NotifierTest, NothingWhileAWindowOfTheApplicationHasTheFocus) {
    {
        // The window lives only in this block, and its destruction leaves no focus window for the
        // post after it.
        QWindow window;
        window.show();
        window.requestActivate();
        // Activation is asynchronous, so the posts wait until both the application state and the
        // focus window report this window.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive &&
                   QGuiApplication::focusWindow() == &window;
        }));
        Notifier::uploadFinished(1, 0, true);
        Notifier::downloadFinished(1, 0);
        ASSERT_TRUE(service.settle());
        EXPECT_TRUE(service.received().isEmpty());
    }
    // With no window in front the user is elsewhere.
    Notifier::uploadFinished(1, 0, true);
    ASSERT_TRUE(service.waitForCount(1));
    EXPECT_EQ(service.received()[0].summary, "Uploaded 1 files");
}

}  // namespace
}  // namespace vandrel::testing

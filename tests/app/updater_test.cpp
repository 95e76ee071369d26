// The updater against feeds the local peer serves over TLS (presigned links to objects of a
// bucket of its own), and the feed format and version order.
#include "updates/updater.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"
#include "updates/app_info.hpp"
#include "updates/update_feed.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using Kind = UpdateCheckResult::Kind;

// Upper bound, in milliseconds, for a check to finish or its dialog to appear.
constexpr int kWaitMs = 30'000;

class UpdaterTest : public ::testing::Test {
protected:
    // Starts the shared peer once per suite and creates one bucket that all feed documents of the
    // suite share.
    static void SetUpTestSuite() {
        peer();
        // Held through a pointer so the name outlives every test of the suite.
        bucket = new std::string(makeBucket(peerClient(), "feed"));
    }
    void SetUp() override {
        // Clearing before registering defaults means each test starts with no last check date and
        // automatic checks off.
        Preferences::store()->clear();
        Preferences::registerDefaults();
    }
    void TearDown() override {
        // Removes any stall a test installed, so later requests to the peer are answered.
        peerControl("DELETE", "/faults");
        Preferences::store()->clear();
    }

    // A feed document at `key` on the peer, and the https link that reads it.
    static QUrl feedAt(const std::string& key, const std::string& body) {
        auto client = peerClient();
        client.putObject(*bucket, key, body, "application/json");
        // A presigned GET valid for an hour, enough for any single test.
        return QUrl(QString::fromStdString(client.presignedURL(*bucket, key, "GET", 3600)));
    }
    static QUrl linkTo(const std::string& key) {
        return QUrl(QString::fromStdString(peerClient().presignedURL(*bucket, key, "GET", 3600)));
    }

    // Runs a user-initiated check over `window` and returns what it found.
    UpdateCheckResult check(Updater& updater) {
        // The spy must exist before the check starts, or a quick finish would be missed.
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates(&window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kWaitMs));
        // On a timeout the failed expectation is already recorded; a default result lets the test
        // go on.
        if (finished.isEmpty()) return {};
        // The first argument of the first emission.
        return finished.front().front().value<UpdateCheckResult>();
    }
    // The result dialog the last check opened over `window`.
    QMessageBox* dialog() {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Found by object name, so only the update result dialog counts.
                box = window.findChild<QMessageBox*>(QStringLiteral("updateResultDialog"));
                return box != nullptr;
            },
            kWaitMs);
        return box;
    }

    static std::string* bucket;
    QWidget window;
};

std::string* UpdaterTest::bucket = nullptr;

TEST_F(UpdaterTest, ANewerVersionIsOfferedWithItsPage) {
    Updater updater(
        feedAt("newer.json", R"({"version":"99.0","url":"https://example.org/vandrel/99.0"})"),
        nullptr);
    // A fresh store has no date of a previous check.
    EXPECT_FALSE(Updater::lastUpdateCheckDate());
    const UpdateCheckResult result = check(updater);
    EXPECT_EQ(result.kind, Kind::available) << result.error.toStdString();
    EXPECT_EQ(result.version, "99.0");
    EXPECT_EQ(result.url, QUrl("https://example.org/vandrel/99.0"));

    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Version 99.0 is available.");
    EXPECT_EQ(box->property("downloadPage").toUrl(), result.url);
    EXPECT_TRUE(box->findChild<QPushButton*>("openDownloadPageButton"));
    // The check counts as done: the About pane shows its date.
    ASSERT_TRUE(Updater::lastUpdateCheckDate());
    // The stored date must be within a minute of now.
    EXPECT_LE(std::abs(Updater::lastUpdateCheckDate()->secsTo(QDateTime::currentDateTimeUtc())),
              60);
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsUpToDate) {
    // The running version and a lower one are both up to date.
    for (const QString& version : {AppInfo::version(), QStringLiteral("0.0.1")}) {
        SCOPED_TRACE(version.toStdString());
        QJsonObject feed{{"version", version}, {"url", "https://example.org/vandrel"}};
        Updater updater(
            feedAt("same.json", QJsonDocument(feed).toJson(QJsonDocument::Compact).toStdString()),
            nullptr);
        const UpdateCheckResult result = check(updater);
        EXPECT_EQ(result.kind, Kind::upToDate) << result.error.toStdString();
        QMessageBox* box = dialog();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "You're up to date.");
        // Deleting the box keeps the next round's dialog lookup from finding this one.
        delete box;
    }
}

TEST_F(UpdaterTest, AFeedThatCannotBeReadIsAFailureTheUserSees) {
    const struct {
        QUrl feed;
        QString error;
    } cases[] = {
        {feedAt("broken.json", "{\"version\": \"0.3"), "not a valid feed document"},
        {feedAt("plain-link.json", R"({"version":"9.0","url":"http://example.org/vandrel"})"),
         "not a valid feed document"},
        {linkTo("missing.json"), "HTTP status 404"},
        // Read no further than the cap: the check ends as soon as the body passes it.
        {feedAt("huge.json", std::string(4 * 1024 * 1024, ' ') + R"({"version":"9.0"})"),
         "larger than 65536 bytes"},
        // Never sent: an update feed is only believed over TLS.
        {QUrl("http://127.0.0.1:9/feed.json"), "must start with https://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        Updater updater(c.feed, nullptr);
        const UpdateCheckResult result = check(updater);
        EXPECT_EQ(result.kind, Kind::failed);
        EXPECT_TRUE(result.error.contains(c.error)) << result.error.toStdString();
        QMessageBox* box = dialog();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Vandrel couldn't check for updates.");
        delete box;
    }
    // Failed checks never set the last check date.
    EXPECT_FALSE(Updater::lastUpdateCheckDate());
}

TEST_F(UpdaterTest, WithoutAFeedTheCheckSaysSo) {
    // An empty feed link still lets the user ask, so the dialog can explain there is nothing to
    // check.
    Updater updater(QUrl(), nullptr);
    EXPECT_TRUE(updater.canCheckForUpdates());
    const UpdateCheckResult result = check(updater);
    EXPECT_EQ(result.kind, Kind::notConfigured);
    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "This build of Vandrel doesn't check for updates.");
    EXPECT_FALSE(Updater::lastUpdateCheckDate());
}

TEST_F(UpdaterTest, NoSecondCheckStartsWhileOneRunsAndDestroyingTheUpdaterStopsIt) {
    const QUrl feed = feedAt("slow.json", R"({"version":"99.0","url":"https://example.org/"})");
    // Stalls every GET of this one object, so the check never ends on its own.
    peerControl("POST", "/faults",
                R"({"method":"GET","path":"/)" + *bucket + R"(/slow.json","action":"stall"})");
    auto updater = std::make_unique<Updater>(feed, nullptr);
    QSignalSpy changes(updater.get(), &Updater::canCheckForUpdatesChanged);
    QSignalSpy finished(updater.get(), &Updater::checkFinished);
    ASSERT_TRUE(updater->canCheckForUpdates());
    updater->checkForUpdates(&window);
    EXPECT_FALSE(updater->canCheckForUpdates());
    // Starting a check emits exactly one change, to false.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().front().toBool(), false);

    // The stalled request keeps the check running; asking again changes nothing.
    QTest::qWait(300);
    updater->checkForUpdates(&window);
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(finished.count(), 0);

    // Destroying the updater mid-check must let the worker finish and open no dialog afterwards.
    updater.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return ioThreadPool().activeThreadCount() == 0; }, 5'000));
    EXPECT_FALSE(window.findChild<QMessageBox*>());
}

TEST_F(UpdaterTest, CanCheckAgainOnceACheckHasEnded) {
    Updater updater(feedAt("again.json", R"({"version":"0.0.1","url":"https://example.org/"})"),
                    nullptr);
    QSignalSpy changes(&updater, &Updater::canCheckForUpdatesChanged);
    // A full check emits false on start, then true once it ends.
    check(updater);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0].front().toBool(), false);
    EXPECT_EQ(changes[1].front().toBool(), true);
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST_F(UpdaterTest, AutomaticChecksAreOffUnlessTurnedOnAndTheFlagIsStored) {
    // The default registered in SetUp keeps automatic checks off.
    EXPECT_FALSE(Updater::automaticallyChecksForUpdates());
    Updater updater(QUrl(), nullptr);
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(Updater::automaticallyChecksForUpdates());
    EXPECT_TRUE(Preferences::boolValue(PreferenceKey::automaticUpdateChecks));
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(Updater::automaticallyChecksForUpdates());
}

// A check is due only when enabled and either none ever ran, the last one is more than a day old,
// or its date lies in the future. A check one hour ago is not due; one 25 hours ago is.
TEST(UpdaterScheduleTest, AnAutomaticCheckIsDueOnceADay) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        bool enabled;
        std::optional<QDateTime> last;
        bool due;
    } cases[] = {
        {false, std::nullopt, false},
        {true, std::nullopt, true},
        {true, now.addSecs(-3600), false},
        {true, now.addSecs(-25 * 3600), true},
        {false, now.addSecs(-25 * 3600), false},
        {true, now.addSecs(3600), true},  // the clock was turned back
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updater::automaticCheckDue(c.enabled, c.last, now), c.due);
}

// compareVersions gives the sign of a against b, comparing each dot-separated part as a number. A
// missing part counts as zero, so "1.2" equals "1.2.0", and "2" sorts below "10". Any empty or
// non-numeric part, a prefix or a suffix yields no order.
TEST(UpdateFeedTest, VersionsCompareNumberByNumber) {
    const struct {
        QString a, b;
        std::optional<int> order;
    } cases[] = {
        {"0.10.0", "0.9.3", 1},
        {"0.9.3", "0.10.0", -1},
        {"1.2", "1.2.0", 0},
        {"1.2.0", "1.2", 0},
        {"2", "10", -1},
        {"01.2", "1.2", 0},
        {"1.a", "1.0", std::nullopt},
        {"", "1.0", std::nullopt},
        {"1..2", "1.2", std::nullopt},
        {"v1.0", "1.0", std::nullopt},
        {"1.0-beta", "1.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.order)
            << c.a.toStdString() << " " << c.b.toStdString();
}

TEST(UpdateFeedTest, OnlyAVersionNumberAndAnHttpsPageMakeAFeed) {
    EXPECT_TRUE(UpdateFeed::parse(R"({"version":"0.2.0","url":"https://example.org/v/0.2.0"})"));
    // Surrounding spaces in the version are trimmed and unknown keys are ignored.
    const auto feed = UpdateFeed::parse(R"({"url":"https://e.org/x","version":" 1.0 ","n":1})");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->version, "1.0");
    EXPECT_EQ(feed->url, QUrl("https://e.org/x"));
    // Refused: a missing field, a numeric version, a non-https or hostless link, a version that is
    // not numbered, a JSON array and an empty document.
    for (const char* bad : {
             R"({"version":"0.2.0"})",
             R"({"url":"https://example.org/"})",
             R"({"version":0.2,"url":"https://example.org/"})",
             R"({"version":"0.2.0","url":"http://example.org/"})",
             R"j({"version":"0.2.0","url":"javascript:alert(1)"})j",
             R"({"version":"0.2.0","url":"https:///nohost"})",
             R"({"version":"latest","url":"https://example.org/"})",
             R"(["0.2.0","https://example.org/"])",
             "",
         }) {
        EXPECT_FALSE(UpdateFeed::parse(bad)) << bad;
    }
    QByteArray huge = R"({"version":"1.0","url":"https://example.org/","pad":")";
    // Padding alone pushes the document past maximumSize, so size is checked whatever the content.
    huge += QByteArray(UpdateFeed::maximumSize, 'x') + "\"}";
    EXPECT_FALSE(UpdateFeed::parse(huge));
}

TEST(AppInfoTest, VersionBuildAndWebsite) {
    // The version must be dot-separated digits, the form compareVersions accepts.
    EXPECT_TRUE(QRegularExpression("^\\d+(\\.\\d+)*$").match(AppInfo::version()).hasMatch())
        << AppInfo::version().toStdString();
    // A build from this git checkout carries its commit count.
    EXPECT_TRUE(QRegularExpression("^\\d+$").match(AppInfo::build()).hasMatch())
        << AppInfo::build().toStdString();
    EXPECT_EQ(AppInfo::website().scheme(), "https");
}

}  // namespace
}  // namespace vandrel

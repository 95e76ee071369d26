/*
 * Checks the Preferences layer over a QSettings store in the config folder: defaults registered in
 * memory, stored values that win over them, typed readers that clamp or fall back, and the signal
 * each write sends. The fixture clears the store and registers the defaults before every test and
 * clears it again after, so no test sees another's values. Transfer options and rate limits are
 * derived from raw values and checked against worked tables. LinkFormat, AppAppearance and
 * AppLanguage read raw strings from the store and map anything unknown to a default, and
 * PreferencesNotifier is checked for the key it announces and the thread it announces on.
 */
#include "settings/preferences.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cmath>
#include <limits>
#include <memory>

#include "kestovar/rate_limiter.hpp"
#include "settings/app_appearance.hpp"
#include "settings/app_language.hpp"
#include "settings/link_format.hpp"
#include "settings/preference_keys.hpp"

namespace vandrel {
namespace {

// Bytes in one MiB (2^20). Part sizes are stored in MiB and compared here in bytes.
constexpr qint64 kMiB = 1'048'576;

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::store()->clear();
        Preferences::registerDefaults();
    }
    void TearDown() override { Preferences::store()->clear(); }
};

// On Unix, NativeFormat is an INI file named by organization and application under the config
// folder.
TEST_F(PreferencesTest, StoreLivesUnderXdgConfigHome) {
    EXPECT_EQ(Preferences::store()->fileName(),
              QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Vandrel/Vandrel.conf"));
    EXPECT_EQ(Preferences::store()->format(), QSettings::NativeFormat);
}

TEST_F(PreferencesTest, EmptyStoreReadsRegisteredDefaults) {
    const struct {
        const char* key;
        QVariant expected;
    } cases[] = {
        {PreferenceKey::useSystemProxy, false},
        {PreferenceKey::partConcurrency, 4},
        {PreferenceKey::partSizeMiB, 8},
        {PreferenceKey::maxTransfers, 3},
        {PreferenceKey::limitUploadSpeed, false},
        {PreferenceKey::uploadSpeedLimit, 10},
        {PreferenceKey::limitDownloadSpeed, false},
        {PreferenceKey::downloadSpeedLimit, 10},
        {PreferenceKey::removeFinishedTransfers, false},
        {PreferenceKey::copyLinkAfterUpload, true},
        {PreferenceKey::linkFormat, QStringLiteral("url")},
        {PreferenceKey::notifyWhenDone, true},
        {PreferenceKey::askDownloadLocation, true},
        {PreferenceKey::revealDownloads, false},
        {PreferenceKey::linkExpirySeconds, 604800.0},
        {PreferenceKey::confirmDelete, true},
        {PreferenceKey::appearance, QStringLiteral("system")},
    };
    // The size check ties the table to the registered set, so a default that is added or dropped
    // fails here until the table is updated.
    EXPECT_EQ(Preferences::registeredDefaults().size(), std::size(cases));
    for (const auto& c : cases) {
        EXPECT_EQ(Preferences::value(c.key), c.expected) << c.key;
    }
    // Registration lives in memory only.
    EXPECT_TRUE(Preferences::store()->allKeys().isEmpty());
    // Declared keys are not registered.
    for (const char* key : {PreferenceKey::showPreview, PreferenceKey::settingsPane,
                            PreferenceKey::lastBucket, PreferenceKey::accounts}) {
        // An invalid QVariant means there is no stored value and no default for the key.
        EXPECT_FALSE(Preferences::value(key).isValid()) << key;
    }
    // This is 4 parts of 8 MiB, matching the partConcurrency and partSizeMiB defaults in the
    // table.
    EXPECT_EQ(Preferences::transferOptions(), kestovar::TransferOptions(4, 8 * kMiB));
    EXPECT_EQ(LinkFormat::current(), LinkFormat::url);
    EXPECT_EQ(AppAppearance::current(), AppAppearance::system);
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);
}

TEST_F(PreferencesTest, StoredValueWinsOverRegisteredDefaultAndSurvivesReopening) {
    Preferences::setValue(PreferenceKey::copyLinkAfterUpload, false);
    Preferences::setValue(PreferenceKey::maxTransfers, 6);
    Preferences::setValue(PreferenceKey::linkExpirySeconds, 3600.0);
    // Registering again after the writes must not overwrite them, because stored values win over
    // defaults.
    Preferences::registerDefaults();
    EXPECT_FALSE(Preferences::boolValue(PreferenceKey::copyLinkAfterUpload));
    EXPECT_EQ(Preferences::integerValue(PreferenceKey::maxTransfers), 6);
    EXPECT_EQ(Preferences::doubleValue(PreferenceKey::linkExpirySeconds), 3600.0);

    // What a separate reader of the file (the CLI, the next start) sees.
    QSettings file(Preferences::store()->fileName(), QSettings::IniFormat);
    // The file is read with IniFormat, which on Unix is the same layout as NativeFormat.
    EXPECT_FALSE(file.value(PreferenceKey::copyLinkAfterUpload).toBool());
    EXPECT_EQ(file.value(PreferenceKey::maxTransfers).toInt(), 6);

    // After removal the key falls back to its registered default of 3.
    Preferences::remove(PreferenceKey::maxTransfers);
    EXPECT_EQ(Preferences::integerValue(PreferenceKey::maxTransfers), 3);
}

TEST_F(PreferencesTest, TransferOptionsClampConcurrencyAndRaiseSmallParts) {
    const struct {
        QVariant concurrency, sizeMiB;
        int expectedConcurrency;
        qint64 expectedPartSize;
    } cases[] = {
        {0, 8, 1, 8 * kMiB},
        {20, 8, 8, 8 * kMiB},
        {-3, 8, 1, 8 * kMiB},
        {8, 8, 8, 8 * kMiB},
        {1, 8, 1, 8 * kMiB},
        {4, 5, 4, 8 * kMiB},
        {4, 0, 4, 8 * kMiB},
        {4, 100, 4, 100 * kMiB},  // no upper bound on the part size
        {4, 16, 4, 16 * kMiB},
        // Non-numeric text reads as 0 and is clamped like it.
        {QStringLiteral("many"), QStringLiteral("big"), 1, 8 * kMiB},
        {QStringLiteral("6"), QStringLiteral("32"), 6, 32 * kMiB},
        {3.7, 9.9, 3, 9 * kMiB},
    };
    // Worked rules from the table: concurrency is clamped to 1..8 (0 and -3 give 1, 20 gives 8),
    // and a part size under 8 MiB is raised to 8. Doubles are truncated (3.7 gives 3, and 9.9 MiB
    // gives 9 MiB), and numeric strings are parsed.
    for (const auto& c : cases) {
        Preferences::setValue(PreferenceKey::partConcurrency, c.concurrency);
        Preferences::setValue(PreferenceKey::partSizeMiB, c.sizeMiB);
        kestovar::TransferOptions options = Preferences::transferOptions();
        EXPECT_EQ(options.partConcurrency, c.expectedConcurrency)
            << c.concurrency.toString().toStdString();
        EXPECT_EQ(options.partSize, c.expectedPartSize) << c.sizeMiB.toString().toStdString();
    }
}

TEST_F(PreferencesTest, PartSizeTooLargeForSixtyFourBitsSaturates) {
    // 2^50 MiB is 2^70 bytes, past qint64's 2^63 - 1, so the product must saturate rather than
    // wrap negative. The kMiB margin allows a result rounded down to whole MiB.
    Preferences::setValue(PreferenceKey::partSizeMiB, qint64(1) << 50);
    qint64 size = Preferences::transferOptions().partSize;
    EXPECT_GT(size, 0);
    EXPECT_GE(size, std::numeric_limits<qint64>::max() - kMiB);
}

// Off unless switched on; the value is MB/s, clamped to what the settings offer; applying
// hands both limits to the shared sessions' buckets.
TEST_F(PreferencesTest, SpeedLimitsReadClampAndApply) {
    // Worked rules: the value counts only when its switch is true, and a missing value uses the
    // default of 10. MB is 1,000,000 bytes, clamped to 1..1000 MB/s, so 0, -5 and junk give
    // 1,000,000 while 5000 gives 1,000,000,000.
    const struct {
        QVariant enabled, value;
        qint64 expected;
    } cases[] = {
        {QVariant(), QVariant(), 0},    {false, 50, 0},
        {true, QVariant(), 10'000'000}, {true, 25, 25'000'000},
        {true, 0, 1'000'000},           {true, -5, 1'000'000},
        {true, 5000, 1'000'000'000},    {true, QStringLiteral("junk"), 1'000'000},
    };
    // Held once for the loop, because applyRateLimits is expected to update these same shared
    // buckets.
    const std::shared_ptr<kestovar::RateLimits> limits = kestovar::sharedRateLimits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled.toString().toStdString() + " " + c.value.toString().toStdString());
        // Clearing per case stops a switch or value from leaking into the next case. The
        // registered defaults stay, since they are held in memory.
        Preferences::store()->clear();
        if (c.enabled.isValid()) Preferences::setValue(PreferenceKey::limitUploadSpeed, c.enabled);
        if (c.value.isValid()) Preferences::setValue(PreferenceKey::uploadSpeedLimit, c.value);
        // Download is fixed at 3 MB/s in every case, so each case also checks that the up limit is
        // kept apart from the down bucket.
        Preferences::setValue(PreferenceKey::limitDownloadSpeed, true);
        Preferences::setValue(PreferenceKey::downloadSpeedLimit, 3);
        EXPECT_EQ(Preferences::uploadRateLimit(), c.expected);
        Preferences::applyRateLimits();
        EXPECT_EQ(limits->up.rate(), c.expected);
        EXPECT_EQ(limits->down.rate(), 3'000'000);
    }
    EXPECT_TRUE(Preferences::isRateLimitKey(PreferenceKey::downloadSpeedLimit));
    EXPECT_FALSE(Preferences::isRateLimitKey(PreferenceKey::partSizeMiB));
    // With the store empty, both switches read their default of false, so applying sets both rates
    // to 0, the same value uploadRateLimit returns when limiting is off.
    Preferences::store()->clear();
    Preferences::applyRateLimits();
    EXPECT_EQ(limits->up.rate(), 0);
    EXPECT_EQ(limits->down.rate(), 0);
}

TEST_F(PreferencesTest, ExpiryNames) {
    const struct {
        double seconds;
        const char* name;
    } cases[] = {
        {3600, "1 hour"},         {7199, "1 hour"},   {7200, "1 day"},    {86400, "1 day"},
        {172799, "1 day"},        {172800, "7 days"}, {604800, "7 days"}, {0, "1 hour"},
        {std::nan(""), "7 days"}, {-1, "1 hour"},     {1e12, "7 days"},
    };
    // Each name covers values up to twice the smaller choice. Below 7200 (2 × 3600) reads "1
    // hour", below 172800 (2 × 86400) reads "1 day", and the rest read "7 days". NaN reads as "7
    // days", while 0 and -1 read as "1 hour".
    for (const auto& c : cases) {
        EXPECT_EQ(Preferences::expiryName(c.seconds), QString::fromUtf8(c.name)) << c.seconds;
    }
    // These arrays are the choices offered in the settings, and expiryName maps any stored number
    // onto one of linkExpiries.
    EXPECT_EQ(Preferences::linkExpiries, (std::array<double, 3>{3600, 86400, 604800}));
    EXPECT_EQ(Preferences::partSizes, (std::array<int, 4>{8, 16, 32, 64}));
}

TEST_F(PreferencesTest, UnknownRawValuesReadAsTheDefaults) {
    const struct {
        const char* stored;
        LinkFormat link;
        AppAppearance appearance;
    } cases[] = {
        {"url", LinkFormat::url, AppAppearance::system},
        {"markdown", LinkFormat::markdown, AppAppearance::system},
        {"light", LinkFormat::url, AppAppearance::light},
        {"dark", LinkFormat::url, AppAppearance::dark},
        {"Dark", LinkFormat::url, AppAppearance::system},
        {"html", LinkFormat::url, AppAppearance::system},
        {"", LinkFormat::url, AppAppearance::system},
    };
    // Matching is exact and case-sensitive, so "Dark" reads as system. Each key is read only by
    // its own type, so "light" leaves the link format at url.
    for (const auto& c : cases) {
        Preferences::setValue(PreferenceKey::linkFormat, QString::fromUtf8(c.stored));
        Preferences::setValue(PreferenceKey::appearance, QString::fromUtf8(c.stored));
        EXPECT_EQ(LinkFormat::current(), c.link) << c.stored;
        EXPECT_EQ(AppAppearance::current(), c.appearance) << c.stored;
    }
    // The round trip over every case keeps rawValue and fromRawValue inverse.
    for (auto value : LinkFormat::allCases) {
        EXPECT_EQ(LinkFormat::fromRawValue(LinkFormat(value).rawValue()), LinkFormat(value));
    }
}

TEST_F(PreferencesTest, AppearanceTitlesAndRawValues) {
    const struct {
        AppAppearance appearance;
        const char* raw;
        const char* title;
    } cases[] = {{AppAppearance::system, "system", "System"},
                 {AppAppearance::light, "light", "Light"},
                 {AppAppearance::dark, "dark", "Dark"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.appearance.rawValue(), QString::fromUtf8(c.raw));
        EXPECT_EQ(c.appearance.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(AppAppearance::fromRawValue(QString::fromUtf8(c.raw)), c.appearance);
    }
}

// The lightness thresholds accept any dark or light palette rather than exact colors. Choosing
// system must restore the palette captured before the first apply.
TEST_F(PreferencesTest, AppearanceApplySetsAndRestoresTheApplicationPalette) {
    const QPalette platform = QGuiApplication::palette();
    AppAppearance(AppAppearance::dark).apply();
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_GT(QGuiApplication::palette().color(QPalette::WindowText).lightness(), 150);
    AppAppearance(AppAppearance::light).apply();
    EXPECT_GT(QGuiApplication::palette().color(QPalette::Window).lightness(), 200);
    EXPECT_LT(QGuiApplication::palette().color(QPalette::WindowText).lightness(), 50);
    AppAppearance(AppAppearance::system).apply();
    EXPECT_EQ(QGuiApplication::palette(), platform);
    // Applying changes the running application only; the choice is stored by the caller.
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::appearance));
}

// The language is stored under appleLanguages as a list of one code, and choosing system removes
// the key instead of storing a value.
TEST_F(PreferencesTest, LanguageIsStoredAsAOneElementListAndRemovedForSystem) {
    AppLanguage(AppLanguage::chinese).apply();
    EXPECT_EQ(AppLanguage::current(), AppLanguage::chinese);
    EXPECT_EQ(Preferences::store()->value(PreferenceKey::appleLanguages).toStringList(),
              QStringList{"zh-Hans"});
    AppLanguage(AppLanguage::english).apply();
    EXPECT_EQ(AppLanguage::current(), AppLanguage::english);
    EXPECT_EQ(Preferences::store()->value(PreferenceKey::appleLanguages).toStringList(),
              QStringList{"en"});
    AppLanguage(AppLanguage::system).apply();
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::appleLanguages));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);
}

TEST_F(PreferencesTest, LanguageReadsOnlyTheFirstStoredLanguage) {
    const struct {
        QVariant stored;
        AppLanguage expected;
    } cases[] = {
        {QStringList{"zh-Hans", "en"}, AppLanguage::chinese},
        {QStringList{"en", "zh-Hans"}, AppLanguage::english},
        {QStringList{"fr"}, AppLanguage::system},
        {QStringList{"zh-Hant"}, AppLanguage::system},
        {QStringList{}, AppLanguage::system},
        {QStringLiteral("zh-Hans"), AppLanguage::chinese},
        {42, AppLanguage::system},
    };
    // Only the first element counts, and only an exact "zh-Hans" or "en" matches. A plain string
    // reads like a one-element list, and anything else, including 42 and an empty list, reads as
    // system.
    for (const auto& c : cases) {
        Preferences::setValue(PreferenceKey::appleLanguages, c.stored);
        EXPECT_EQ(AppLanguage::current(), c.expected) << c.stored.toString().toStdString();
    }
}

// Locale and LANGUAGE both point at Chinese, yet current() stays system, because only a stored
// choice counts. Both are restored before the locale() checks, so those checks read the choices
// alone.
TEST_F(PreferencesTest, DesktopLanguageDoesNotCountAsAChoice) {
    QLocale previous;
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    qputenv("LANGUAGE", "zh_CN");
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);
    qunsetenv("LANGUAGE");
    QLocale::setDefault(previous);
    EXPECT_EQ(AppLanguage(AppLanguage::chinese).locale().script(),
              QLocale::SimplifiedChineseScript);
    EXPECT_EQ(AppLanguage(AppLanguage::english).locale().language(), QLocale::English);
}

TEST_F(PreferencesTest, EveryWriteAnnouncesItsKey) {
    QSignalSpy spy(&PreferencesNotifier::instance(), &PreferencesNotifier::changed);
    Preferences::setValue(PreferenceKey::partSizeMiB, 16);
    // A write of an equal value still emits changed, and AppLanguage writes announce the
    // appleLanguages key. The spy lists keys in emission order.
    Preferences::setValue(PreferenceKey::partSizeMiB, 16);  // unchanged still announces
    Preferences::remove(PreferenceKey::useSystemProxy);
    AppLanguage(AppLanguage::chinese).apply();
    AppLanguage(AppLanguage::system).apply();
    QStringList keys;
    for (const QList<QVariant>& call : spy)
        keys.append(call.at(0).toString());
    EXPECT_EQ(keys, (QStringList{PreferenceKey::partSizeMiB, PreferenceKey::partSizeMiB,
                                 PreferenceKey::useSystemProxy, PreferenceKey::appleLanguages,
                                 PreferenceKey::appleLanguages}));
}

// The notifier must live on the application thread. Then, with the default connection to a
// receiver there, a write on another thread is queued and the slot runs on the application thread.
TEST_F(PreferencesTest, WriteOnAnotherThreadIsAnnouncedOnTheApplicationThread) {
    PreferencesNotifier& notifier = PreferencesNotifier::instance();
    EXPECT_EQ(notifier.thread(), QCoreApplication::instance()->thread());
    QThread* receivedOn = nullptr;
    QObject receiver;
    QObject::connect(&notifier, &PreferencesNotifier::changed, &receiver,
                     [&](const QString&) { receivedOn = QThread::currentThread(); });
    std::unique_ptr<QThread> writer(
        QThread::create([] { Preferences::setValue(PreferenceKey::lastPrefixes, QVariantMap{}); }));
    writer->start();
    writer->wait();
    // qWaitFor runs the event loop, which delivers the queued call, and the 5 s limit bounds the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return receivedOn != nullptr; }, 5000));
    EXPECT_EQ(receivedOn, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace vandrel

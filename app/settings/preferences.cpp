/*
 * Reads and writes the user's preferences. Every read opens a fresh QSettings and, for a missing
 * key, consults a process-wide map of registered defaults guarded by a mutex; the typed getters
 * then convert the result. Every write goes to the store and then emits changed() on the notifier
 * singleton. Transfer options and rate limits are derived from stored values, clamped, and pushed
 * into the library's shared rate limiters. Defaults apply only once registerDefaults() has run;
 * before that a missing key reads as the caller's fallback.
 */
#include "settings/preferences.hpp"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

#include "kestovar/rate_limiter.hpp"
#include "settings/application_identity.hpp"
#include "settings/preference_keys.hpp"

namespace vandrel {

namespace {

constexpr qint64 kMiB = 1'048'576;

// Function-local static, so it is built on first use and its initialisation is thread-safe.
struct Registration {
    QMutex mutex;
    QVariantMap defaults;
};

Registration& registration() {
    static Registration instance;
    return instance;
}

}  // namespace

PreferencesNotifier& PreferencesNotifier::instance() {
    // The lambda runs once, on the first call. If no QCoreApplication exists yet, the notifier
    // stays on the thread that created it.
    static PreferencesNotifier* notifier = [] {
        // Never destroyed: receivers may disconnect from it during the application's exit.
        auto* created = new PreferencesNotifier;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (created->thread() != app->thread()) created->moveToThread(app->thread());
        }
        return created;
    }();
    return *notifier;
}

void Preferences::registerDefaults() {
    using namespace PreferenceKey;
    // insert() overwrites equal keys with equal values, so a second call changes nothing.
    QVariantMap defaults{
        {useSystemProxy, false},
        {partConcurrency, 4},
        {partSizeMiB, 8},
        {maxTransfers, 3},
        {limitUploadSpeed, false},
        {uploadSpeedLimit, 10},
        {limitDownloadSpeed, false},
        {downloadSpeedLimit, 10},
        {removeFinishedTransfers, false},
        {copyLinkAfterUpload, true},
        {linkFormat, QStringLiteral("url")},
        {notifyWhenDone, true},
        {askDownloadLocation, true},
        {revealDownloads, false},
        {linkExpirySeconds, 604800.0},
        {confirmDelete, true},
        {appearance, QStringLiteral("system")},
    };
    QMutexLocker lock(&registration().mutex);
    registration().defaults.insert(defaults);
}

QVariantMap Preferences::registeredDefaults() {
    QMutexLocker lock(&registration().mutex);
    // Returns a copy, so the caller works on it without holding the lock.
    return registration().defaults;
}

std::unique_ptr<QSettings> Preferences::store() {
    // The caller owns the handle. Callers such as value() use a temporary that is destroyed at the
    // end of the statement.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromUtf8(ApplicationIdentity::settingsOrganization),
                                       QString::fromUtf8(ApplicationIdentity::settingsApplication));
}

QVariant Preferences::value(const QString& key, const QVariant& fallback) {
    QVariant stored = store()->value(key);
    // A stored value wins even when its type differs from the registered default's.
    if (stored.isValid()) return stored;
    QMutexLocker lock(&registration().mutex);
    // For a registered key the caller's fallback is ignored; it counts only for a key that is
    // neither stored nor registered.
    return registration().defaults.value(key, fallback);
}

bool Preferences::boolValue(const QString& key, bool fallback) {
    return value(key, fallback).toBool();
}

qint64 Preferences::integerValue(const QString& key, qint64 fallback) {
    QVariant v = value(key, fallback);
    bool ok = false;
    // QVariant rounds a double it turns into an integer; decimals are truncated here.
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float) {
        qint64 whole = v.toLongLong(&ok);
        if (ok) return whole;
    }
    double number = v.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return 0;
    // Saturate instead of overflowing on absurd values.
    constexpr double kLimit = 9.2e18;
    return static_cast<qint64>(std::clamp(std::trunc(number), -kLimit, kLimit));
}

double Preferences::doubleValue(const QString& key, double fallback) {
    bool ok = false;
    double number = value(key, fallback).toDouble(&ok);
    // An unconvertible value reads as 0, not as the fallback.
    return ok ? number : 0;
}

QString Preferences::stringValue(const QString& key, const QString& fallback) {
    return value(key, fallback).toString();
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    store()->setValue(key, value);
    // Emits on the calling thread even when the value is unchanged.
    emit PreferencesNotifier::instance().changed(key);
}

void Preferences::remove(const QString& key) {
    store()->remove(key);
    emit PreferencesNotifier::instance().changed(key);
}

kestovar::TransferOptions Preferences::transferOptions() {
    qint64 concurrency = integerValue(PreferenceKey::partConcurrency);
    qint64 sizeMiB = integerValue(PreferenceKey::partSizeMiB);
    // Example: partSizeMiB 5 is raised to 8, giving 8 × 1,048,576 = 8,388,608 bytes.
    sizeMiB = std::max<qint64>(sizeMiB, 8);
    // A part size past what 64 bits of bytes can hold is taken as the largest that fits.
    sizeMiB = std::min<qint64>(sizeMiB, std::numeric_limits<qint64>::max() / kMiB);
    // Example: 0 becomes 1 and 20 becomes 8.
    concurrency = std::clamp<qint64>(concurrency, 1, 8);
    return kestovar::TransferOptions(static_cast<int>(concurrency), sizeMiB * kMiB);
}

namespace {

qint64 rateLimit(const char* enabledKey, const char* valueKey) {
    // Example: with the limit on, 25 gives 25,000,000 bytes per second and 0 is raised to 1,
    // giving 1,000,000; with the limit off the result is 0.
    if (!Preferences::boolValue(QString::fromLatin1(enabledKey))) return 0;
    return std::clamp<qint64>(Preferences::integerValue(QString::fromLatin1(valueKey)), 1, 1000) *
           1'000'000;
}

}  // namespace

qint64 Preferences::uploadRateLimit() {
    return rateLimit(PreferenceKey::limitUploadSpeed, PreferenceKey::uploadSpeedLimit);
}

qint64 Preferences::downloadRateLimit() {
    return rateLimit(PreferenceKey::limitDownloadSpeed, PreferenceKey::downloadSpeedLimit);
}

void Preferences::applyRateLimits() {
    // Both directions are set on the same shared object, which running transfers read.
    const std::shared_ptr<kestovar::RateLimits> limits = kestovar::sharedRateLimits();
    limits->up.setRate(uploadRateLimit());
    limits->down.setRate(downloadRateLimit());
}

bool Preferences::isRateLimitKey(const QString& key) {
    using namespace PreferenceKey;
    // These are exactly the four keys that rateLimit() reads.
    return key == QLatin1String(limitUploadSpeed) || key == QLatin1String(uploadSpeedLimit) ||
           key == QLatin1String(limitDownloadSpeed) || key == QLatin1String(downloadSpeedLimit);
}

QString Preferences::expiryName(double seconds) {
    // The thresholds are twice the offered lifetimes: below 7200 seconds, including negative
    // values, reads as "1 hour", up to 172,799 as "1 day", and anything larger as "7 days"; 86400
    // gives "1 day".
    if (seconds < 7200) return QCoreApplication::translate("Preferences", "1 hour");
    if (seconds < 172800) return QCoreApplication::translate("Preferences", "1 day");
    return QCoreApplication::translate("Preferences", "7 days");
}

}  // namespace vandrel

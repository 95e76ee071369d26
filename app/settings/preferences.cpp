#include "settings/preferences.hpp"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/application_identity.hpp"
#include "settings/preference_keys.hpp"

namespace vandrel {

namespace {

constexpr qint64 kMiB = 1'048'576;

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
    QVariantMap defaults{
        {useSystemProxy, false},
        {partConcurrency, 4},
        {partSizeMiB, 8},
        {maxTransfers, 3},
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
    return registration().defaults;
}

std::unique_ptr<QSettings> Preferences::store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromUtf8(ApplicationIdentity::settingsOrganization),
                                       QString::fromUtf8(ApplicationIdentity::settingsApplication));
}

QVariant Preferences::value(const QString& key, const QVariant& fallback) {
    QVariant stored = store()->value(key);
    if (stored.isValid()) return stored;
    QMutexLocker lock(&registration().mutex);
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
    return ok ? number : 0;
}

QString Preferences::stringValue(const QString& key, const QString& fallback) {
    return value(key, fallback).toString();
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    store()->setValue(key, value);
    emit PreferencesNotifier::instance().changed(key);
}

void Preferences::remove(const QString& key) {
    store()->remove(key);
    emit PreferencesNotifier::instance().changed(key);
}

kestovar::TransferOptions Preferences::transferOptions() {
    qint64 concurrency = integerValue(PreferenceKey::partConcurrency);
    qint64 sizeMiB = integerValue(PreferenceKey::partSizeMiB);
    sizeMiB = std::max<qint64>(sizeMiB, 8);
    // A part size past what 64 bits of bytes can hold is taken as the largest that fits.
    sizeMiB = std::min<qint64>(sizeMiB, std::numeric_limits<qint64>::max() / kMiB);
    concurrency = std::clamp<qint64>(concurrency, 1, 8);
    return kestovar::TransferOptions(static_cast<int>(concurrency), sizeMiB * kMiB);
}

QString Preferences::expiryName(double seconds) {
    if (seconds < 7200) return QCoreApplication::translate("Preferences", "1 hour");
    if (seconds < 172800) return QCoreApplication::translate("Preferences", "1 day");
    return QCoreApplication::translate("Preferences", "7 days");
}

}  // namespace vandrel

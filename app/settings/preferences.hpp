// The user's preferences: QSettings in native format under ApplicationIdentity's names, plus
// an in-memory layer of registered defaults that a stored value always overrides.
//
// Nothing here caches a stored value: every read goes to the store, so a change takes effect
// at the next read. Keys are in preference_keys.hpp. Every write through setValue() or
// remove() is announced by PreferencesNotifier::instance(), so open windows can follow it.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <memory>

#include "kestovar/models.hpp"

namespace vandrel {

// Announces preference writes. One instance, living on the application's thread; a write
// made on another thread reaches receivers there through a queued connection.
class PreferencesNotifier : public QObject {
    Q_OBJECT

public:
    static PreferencesNotifier& instance();

signals:
    // `key` was written or removed through Preferences (the value may be unchanged).
    void changed(const QString& key);

private:
    PreferencesNotifier() = default;
};

class Preferences {
public:
    Preferences() = delete;

    // Link lifetimes offered to the user, in seconds.
    static constexpr std::array<double, 3> linkExpiries = {3600, 86400, 604800};
    // Multipart part sizes offered to the user, in MiB.
    static constexpr std::array<int, 4> partSizes = {8, 16, 32, 64};

    // Defaults of keys that are not registered; every reader of these keys uses them.
    static constexpr bool defaultShowPreview = true;
    static constexpr const char* defaultSettingsPane = "general";

    // Registers the 17 registered defaults. Lives for this process only; idempotent.
    static void registerDefaults();
    static QVariantMap registeredDefaults();

    // A fresh handle on the store ($XDG_CONFIG_HOME/Vandrel/Vandrel.conf).
    static std::unique_ptr<QSettings> store();

    // The stored value, else the registered default, else `fallback`.
    static QVariant value(const QString& key, const QVariant& fallback = {});
    static bool boolValue(const QString& key, bool fallback = false);
    // A whole number; a value that is neither a whole number nor a finite decimal number
    // reads as 0 (decimals are truncated). A missing, unregistered key reads as `fallback`.
    static qint64 integerValue(const QString& key, qint64 fallback = 0);
    static double doubleValue(const QString& key, double fallback = 0);
    static QString stringValue(const QString& key, const QString& fallback = {});
    // Both announce the key through PreferencesNotifier::instance().changed().
    static void setValue(const QString& key, const QVariant& value);
    static void remove(const QString& key);

    // Part concurrency from partConcurrency clamped to 1…8, part size from partSizeMiB
    // raised to at least 8 MiB.
    static kestovar::TransferOptions transferOptions();

    // The speed limits in bytes per second (MB/s × 1,000,000, clamped to 1…1000 MB/s), 0 where
    // the limit is off.
    static qint64 uploadRateLimit();
    static qint64 downloadRateLimit();
    // Hands both limits to the library's shared sessions, where running transfers follow them
    // at once.
    static void applyRateLimits();
    // Whether `key` is one that applyRateLimits() reads.
    static bool isRateLimitKey(const QString& key);

    // "1 hour", "1 day" or "7 days", translated.
    static QString expiryName(double seconds);
};

}  // namespace vandrel

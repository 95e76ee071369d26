/*
 * The whole dictionary lives in one preference. Each change reads it, edits one entry and writes
 * it back, so stored data of the wrong shape is replaced at the next write.
 */
#include "browser/remembered_prefixes.hpp"

#include <algorithm>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {

QString RememberedPrefixes::key(const QUuid& accountID, const QString& bucket) {
    // Upper case without braces gives each account a single spelling of its key.
    return accountID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/') + bucket;
}

QVariantMap RememberedPrefixes::read() {
    QVariant stored = Preferences::value(QString::fromLatin1(PreferenceKey::lastPrefixes));
    // A missing preference or any type other than a dictionary reads as empty.
    if (stored.typeId() != QMetaType::QVariantMap) return {};
    QVariantMap map = stored.toMap();
    bool allStrings = std::all_of(map.cbegin(), map.cend(), [](const QVariant& value) {
        return value.typeId() == QMetaType::QString;
    });
    // One non-string value voids the whole dictionary, not just that entry.
    return allStrings ? map : QVariantMap();
}

QString RememberedPrefixes::prefix(const QString& key) {
    return read().value(key).toString();
}

void RememberedPrefixes::remember(const QString& prefix, const QString& key) {
    QVariantMap map = read();
    if (prefix.isEmpty()) {
        // The root has no entry, so prefix() returns "" for it as for an unknown key.
        map.remove(key);
    } else {
        map.insert(key, prefix);
    }
    Preferences::setValue(QString::fromLatin1(PreferenceKey::lastPrefixes), map);
}

}  // namespace vandrel

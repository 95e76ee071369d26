/*
 * Turns the language choice into its stored form under AppleLanguages and back, and into the
 * locale the application loads. current() reads the raw store directly and matches only the first
 * entry of the list, while apply() writes through Preferences so that PreferencesNotifier
 * announces the change.
 */
#include "settings/app_language.hpp"

#include <QSettings>
#include <QStringList>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings/raw_value_choice.hpp"

namespace vandrel {

// Compares the raw value exactly with each case's rawValue(), so "system", "en" and "zh-Hans" map
// to a case and anything else gives nothing.
std::optional<AppLanguage> AppLanguage::fromRawValue(QStringView raw) {
    return choiceFromRawValue<AppLanguage>(raw);
}

AppLanguage AppLanguage::current() {
    // Only the stored value counts: AppleLanguages has no registered default.
    QVariant stored = Preferences::store()->value(PreferenceKey::appleLanguages);
    QStringList languages;
    // A list stored by apply() comes back as a string list or a variant list; either is converted
    // to strings.
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
        languages = stored.toStringList();
    } else if (stored.typeId() == QMetaType::QString) {
        // The native format keeps a one-element list as a plain string.
        languages = QStringList{stored.toString()};
    }
    if (languages.isEmpty()) return system;
    // Only the first entry decides, so a stored ["fr", "en"] reads as system and not english.
    if (languages.first() == QLatin1String("en")) return english;
    if (languages.first() == QLatin1String("zh-Hans")) return chinese;
    return system;
}

QString AppLanguage::rawValue() const {
    switch (value_) {
        case system:
            return QStringLiteral("system");
        case english:
            return QStringLiteral("en");
        case chinese:
            return QStringLiteral("zh-Hans");
    }
    // Reached only for a value outside the enum.
    return {};
}

void AppLanguage::apply() const {
    if (value_ == system) {
        // Removing the key instead of storing "system" means current() then finds an empty list
        // and reads system.
        Preferences::remove(PreferenceKey::appleLanguages);
    } else {
        Preferences::setValue(PreferenceKey::appleLanguages, QStringList{rawValue()});
    }
}

QLocale AppLanguage::locale() const {
    switch (value_) {
        case system:
            return QLocale::system();
        case english:
            return QLocale(QLocale::English, QLocale::UnitedStates);
        case chinese:
            return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    }
    return QLocale::system();
}

}  // namespace vandrel

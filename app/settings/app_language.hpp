// The language the user chose for the application. The choice is stored under the key
// AppleLanguages in our own preferences and takes effect at the next start, when the shell
// picks the translation for locale().
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vandrel {

class AppLanguage {
public:
    enum Value { system, english, chinese };

    constexpr AppLanguage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases = {system, english, chinese};
    static std::optional<AppLanguage> fromRawValue(QStringView raw);
    // The first language stored under AppleLanguages in our own preferences: "en" is
    // english, "zh-Hans" chinese; anything else, or nothing, is system. The desktop's
    // language settings are not consulted.
    static AppLanguage current();

    // "system", "en", "zh-Hans".
    QString rawValue() const;
    // system removes AppleLanguages; the others store the one-element list [rawValue()].
    void apply() const;
    // The locale whose translation the application loads at start.
    QLocale locale() const;

private:
    Value value_;
};

}  // namespace vandrel

// The application's light or dark look, or the desktop's.
#pragma once

#include <QPalette>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vandrel {

class AppAppearance {
public:
    enum Value { system, light, dark };

    constexpr AppAppearance(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases = {system, light, dark};
    static std::optional<AppAppearance> fromRawValue(QStringView raw);
    // The stored appearance; anything that is not a raw value reads as system.
    static AppAppearance current();

    QString rawValue() const;
    // "System", "Light", "Dark", translated.
    QString title() const;
    // The palette this appearance puts on the application; nothing for system, which keeps
    // the platform's own.
    std::optional<QPalette> palette() const;
    // Sets the running application's palette (light, dark) or gives it back to the platform
    // (system). Does nothing without a QGuiApplication. A widgets application also wants the
    // Fusion style for light and dark, which the shell sets.
    void apply() const;

private:
    Value value_;
};

}  // namespace vandrel

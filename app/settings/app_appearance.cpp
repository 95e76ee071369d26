#include "settings/app_appearance.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings/raw_value_choice.hpp"

namespace vandrel {

namespace {

QPalette lightPalette() {
    QPalette p(QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x66, 0xcc));
    // The colours above were set for every group: disabled controls must still look disabled.
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0xa0, 0xa0, 0xa0));
    }
    return p;
}

QPalette darkPalette() {
    const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    QPalette p(window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    p.setColor(QPalette::BrightText, Qt::white);
    // The shades styles draw edges and bevels with. Derived from the window colour they make a
    // light line (under a tab bar, in a sunken separator) stand out as a bright stripe on a
    // dark window; these keep edges a step apart from it, as on a light one.
    p.setColor(QPalette::Light, QColor(0x38, 0x38, 0x38));
    p.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0x7f, 0x7f, 0x7f));
    }
    return p;
}

}  // namespace

std::optional<AppAppearance> AppAppearance::fromRawValue(QStringView raw) {
    return choiceFromRawValue<AppAppearance>(raw);
}

AppAppearance AppAppearance::current() {
    return fromRawValue(Preferences::stringValue(PreferenceKey::appearance)).value_or(system);
}

QString AppAppearance::rawValue() const {
    switch (value_) {
        case system:
            return QStringLiteral("system");
        case light:
            return QStringLiteral("light");
        case dark:
            return QStringLiteral("dark");
    }
    return {};
}

QString AppAppearance::title() const {
    switch (value_) {
        case system:
            return QCoreApplication::translate("AppAppearance", "System");
        case light:
            return QCoreApplication::translate("AppAppearance", "Light");
        case dark:
            return QCoreApplication::translate("AppAppearance", "Dark");
    }
    return {};
}

std::optional<QPalette> AppAppearance::palette() const {
    switch (value_) {
        case system:
            return std::nullopt;
        case light:
            return lightPalette();
        case dark:
            return darkPalette();
    }
    return std::nullopt;
}

void AppAppearance::apply() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // A default-constructed palette resolves nothing, so the platform theme's applies again.
    QGuiApplication::setPalette(palette().value_or(QPalette()));
}

}  // namespace vandrel

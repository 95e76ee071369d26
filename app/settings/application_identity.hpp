// The names the application goes by in the desktop's stores. Plain constants, usable from
// code that includes no Qt header.
#pragma once

namespace vandrel::ApplicationIdentity {

// Reverse-DNS application id: the Secret Service item's "service" attribute and the AppStream
// component id.
inline constexpr const char* id = "app.vandrel.Vandrel";
// The installed desktop entry (vandrel.desktop) and the icon's name in the icon theme, which
// notifications and the window system use to show whose window or message it is.
inline constexpr const char* desktopEntry = "vandrel";
// The name shown to the user, and the keyring item's label.
inline constexpr const char* displayName = "Vandrel";
// QSettings organization and application: the preferences live in
// $XDG_CONFIG_HOME/Vandrel/Vandrel.conf (~/.config/Vandrel/Vandrel.conf by default).
inline constexpr const char* settingsOrganization = "Vandrel";
inline constexpr const char* settingsApplication = "Vandrel";

}  // namespace vandrel::ApplicationIdentity

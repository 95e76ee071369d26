// The stored appearance and language applied to the running application.
#pragma once

#include "settings/app_appearance.hpp"
#include "settings/app_language.hpp"

namespace vandrel {

// Light and dark use the Fusion style with their palette; system gives the platform's own
// style and palette back. Applies at once to every open window.
void applyAppearance(AppAppearance appearance);

// Installs the application's translation (and Qt's own, where present) for `language`'s
// locale, and makes that locale the default. English, the source language, and languages
// without a catalogue load the English plural forms ("1 object", "2 objects").
void installTranslation(AppLanguage language);

}  // namespace vandrel

// Icons by freedesktop name, with a bundled fallback for sessions whose theme lacks them
// (offscreen tests, minimal desktops).
#pragma once

#include <QIcon>
#include <QString>

namespace vandrel {

// The theme's icon `name` (e.g. "go-previous"); when the theme has none, the bundled
// ":/icons/<name>.svg"; when that is missing too, a null icon.
QIcon themedIcon(const QString& name);

}  // namespace vandrel

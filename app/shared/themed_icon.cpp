/*
 * Looks up the icon theme first, then a bundled SVG resource, else returns a null icon.
 */
#include "shared/themed_icon.hpp"

#include <QFile>

namespace vandrel {

QIcon themedIcon(const QString& name) {
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    const QString bundled = QStringLiteral(":/icons/%1.svg").arg(name);
    if (QFile::exists(bundled)) return QIcon(bundled);
    return {};
}

}  // namespace vandrel

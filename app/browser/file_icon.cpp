#include "browser/file_icon.hpp"

#include <QMimeDatabase>

#include "shared/themed_icon.hpp"

namespace vandrel {

QIcon FileIcon::icon(const Entry& entry) {
    if (entry.isFolder()) return themedIcon(QStringLiteral("folder"));
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(entry.name(), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
        // Themes without type-specific icons (Adwaita) still have the generic ones.
        for (const QString& name : {type.iconName(), type.genericIconName()}) {
            if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
        }
    }
    return themedIcon(QStringLiteral("text-x-generic"));
}

}  // namespace vandrel

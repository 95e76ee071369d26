#include "browser/file_icon.hpp"

#include <QMimeDatabase>

#include "shared/themed_icon.hpp"

namespace vandrel {

QIcon FileIcon::icon(const Entry& entry) {
    if (entry.isFolder()) return themedIcon(QStringLiteral("folder"));
    const QMimeType type = typeFor(entry.name());
    if (type.isValid() && !type.isDefault()) {
        // Themes without type-specific icons (Adwaita) still have the generic ones.
        for (const QString& name : {type.iconName(), type.genericIconName()}) {
            if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
        }
    }
    return themedIcon(QStringLiteral("text-x-generic"));
}

QMimeType FileIcon::typeFor(const QString& name) {
    static const QMimeDatabase database;  // thread-safe
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Whole-name patterns of the database (README, Makefile) do not count: only extensions.
    const QString extension = dot > 0 ? name.sliced(dot + 1) : QString();
    if (extension.isEmpty())
        return database.mimeTypeForName(QStringLiteral("application/octet-stream"));
    return database.mimeTypeForFile(QStringLiteral("file.") + extension,
                                    QMimeDatabase::MatchExtension);
}

}  // namespace vandrel

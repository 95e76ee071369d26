#include "browser/file_icons.hpp"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>

namespace vandrel {

namespace {

// The first of `names` the theme has, else the first that is bundled; a null icon otherwise.
QIcon firstIcon(const QStringList& names) {
    for (const QString& name : names) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    for (const QString& name : names) {
        const QString bundled = QStringLiteral(":/icons/%1.svg").arg(name);
        if (!name.isEmpty() && QFile::exists(bundled)) return QIcon(bundled);
    }
    return {};
}

// Bundled stand-ins by the type's broad family, for desktops without an icon theme.
QString familyIcon(const QMimeType& type) {
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/"))) return QStringLiteral("image-x-generic");
    if (name.startsWith(QLatin1String("audio/"))) return QStringLiteral("audio-x-generic");
    if (name.startsWith(QLatin1String("video/"))) return QStringLiteral("video-x-generic");
    if (name == QLatin1String("application/pdf")) return QStringLiteral("application-pdf");
    for (const char* archive : {"application/zip", "application/gzip", "application/x-tar",
                                "application/x-compressed-tar", "application/x-7z-compressed",
                                "application/x-bzip2", "application/x-xz", "application/zstd"}) {
        if (type.inherits(QLatin1String(archive))) return QStringLiteral("package-x-generic");
    }
    if (name.startsWith(QLatin1String("text/")) || type.inherits(QStringLiteral("text/plain")))
        return QStringLiteral("text-x-generic");
    return {};
}

const QString kGenericData = QStringLiteral("application-octet-stream");

}  // namespace

QString FileIcons::extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QMimeType FileIcons::mimeTypeFor(const QString& name) {
    const QString ext = extension(name);
    if (ext.isEmpty()) return {};
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("file.") + ext, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return {};
    return type;
}

// Icons already looked up, by extension in lower case (the registry ignores case for most);
// forgotten when the theme changes (a switch between light and dark).
static QHash<QString, QIcon>& iconCache() {
    static QHash<QString, QIcon> cache;
    static QString theme;
    if (theme != QIcon::themeName()) {
        cache.clear();
        theme = QIcon::themeName();
    }
    return cache;
}

QIcon FileIcons::folderIcon() {
    // "/" is no extension, so it cannot clash with a file's key.
    QHash<QString, QIcon>& cache = iconCache();
    const QString key = QStringLiteral("/");
    if (auto found = cache.constFind(key); found != cache.cend()) return *found;
    return *cache.insert(key, firstIcon({QStringLiteral("folder")}));
}

QIcon FileIcons::iconForName(const QString& name) {
    QHash<QString, QIcon>& cache = iconCache();
    const QString key = extension(name).toLower();
    if (auto found = cache.constFind(key); found != cache.cend()) return *found;
    QIcon icon;
    const QMimeType type = mimeTypeFor(name);
    if (type.isValid()) {
        icon = firstIcon({type.iconName(), type.genericIconName(), familyIcon(type)});
    }
    if (icon.isNull()) icon = firstIcon({kGenericData, QStringLiteral("text-x-generic")});
    cache.insert(key, icon);
    return icon;
}

QIcon FileIcons::icon(const Entry& entry) {
    return entry.isFolder() ? folderIcon() : iconForName(entry.name());
}

}  // namespace vandrel

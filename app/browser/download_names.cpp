/*
 * Picks landing names for a batch of downloads so that no item overwrites a file below the target
 * folder or another item of the same batch. keepingBoth and distinct share one renaming pass and
 * differ only in how they test whether a path exists; existing just reports which paths are
 * already there. A new name is numbered before the extension and stays in the item's own
 * subfolder.
 */
#include "browser/download_names.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vandrel {

namespace {

bool present(const QString& folder, const QString& relativePath) {
    // A dangling link counts too: the download would write through it or over it.
    const QFileInfo info(QDir(folder).filePath(relativePath));
    return info.exists() || info.isSymLink();
}

// Gives each item whose relative path `exists` or an earlier item takes the first free
// numbered name in its subfolder.
template <typename Exists>
QList<DownloadItem> renamingTaken(QList<DownloadItem> items, Exists exists) {
    QSet<QString> taken;
    for (DownloadItem& item : items) {
        // Items are handled in list order, so the first of two equal paths keeps its name and
        // later ones are numbered: [a.txt, a.txt] with nothing on disk gives a.txt, then "a
        // (1).txt".
        if (exists(item.relativePath) || taken.contains(item.relativePath)) {
            // Without a slash lastIndexOf gives -1, so parent is empty and name is the whole path.
            const qsizetype slash = item.relativePath.lastIndexOf(QLatin1Char('/'));
            const QString parent = item.relativePath.left(slash + 1);
            const QString name = item.relativePath.mid(slash + 1);
            QString candidate;
            // Counts up from 1 until a candidate is neither present nor already given to an
            // earlier item.
            for (int n = 1;; ++n) {
                candidate = parent + DownloadNames::numbered(name, n);
                if (!exists(candidate) && !taken.contains(candidate)) break;
            }
            item.relativePath = candidate;
        }
        // A renamed item is recorded under its new path, so later items avoid that name as well.
        taken.insert(item.relativePath);
    }
    return items;
}

}  // namespace

QString DownloadNames::numbered(const QString& fileName, int n) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // dot <= 0 covers both no dot and a leading dot: ".env" with n 2 gives ".env (2)", while
    // "a.tar.gz" gives "a.tar (2).gz".
    if (dot <= 0) return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

QStringList DownloadNames::existing(const QList<DownloadItem>& items, const QString& folder) {
    QStringList found;
    for (const DownloadItem& item : items) {
        if (present(folder, item.relativePath)) found.append(item.relativePath);
    }
    return found;
}

QList<DownloadItem> DownloadNames::keepingBoth(QList<DownloadItem> items, const QString& folder) {
    return renamingTaken(std::move(items),
                         [&folder](const QString& path) { return present(folder, path); });
}

QList<DownloadItem> DownloadNames::distinct(QList<DownloadItem> items) {
    return renamingTaken(std::move(items), [](const QString&) { return false; });
}

}  // namespace vandrel

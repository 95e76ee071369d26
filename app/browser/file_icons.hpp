// The icon of a browser row, judged by its kind and its name's extension: the desktop
// theme's icon for the extension's MIME type, its generic icon, or a bundled fallback, so
// that folders, unknown files and known kinds of file look different even without a theme.
// GUI thread only (icons are cached per extension).
#pragma once

#include <QIcon>
#include <QMimeType>
#include <QString>

#include "browser/entry.hpp"

namespace vandrel {

class FileIcons {
public:
    FileIcons() = delete;

    // The folder icon for a folder; for an object the icon of its extension's type.
    static QIcon icon(const Entry& entry);
    static QIcon folderIcon();
    // The icon for a file name: its extension's type, else generic data.
    static QIcon iconForName(const QString& name);

    // The part of `name` after its last ".", empty when there is none (".env" gives "env",
    // "archive.tar.gz" gives "gz", "README" nothing).
    static QString extension(const QString& name);
    // The MIME type registered for the extension of `name`; invalid when there is none.
    static QMimeType mimeTypeFor(const QString& name);
};

}  // namespace vandrel

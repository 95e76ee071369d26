// The icon of a browser row: the folder icon, or the icon of the type registered for the
// extension of the object's name (generic data when there is none), from the icon theme with
// the bundled fallbacks. GUI thread only (icons are GUI objects).
#pragma once

#include <QIcon>
#include <QMimeType>
#include <QString>

#include "browser/entry.hpp"

namespace vandrel {

class FileIcon {
public:
    FileIcon() = delete;

    static QIcon icon(const Entry& entry);
    // The type registered for the extension of `name` (after its last ".", none when the
    // name's only "." starts it); the default type when there is none. Any thread.
    static QMimeType typeFor(const QString& name);
};

}  // namespace vandrel

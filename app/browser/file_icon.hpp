// The icon of a browser row: the folder icon, or the icon of the type registered for the
// extension of the object's name (generic data when there is none), from the icon theme with
// the bundled fallbacks. GUI thread only (icons are GUI objects).
#pragma once

#include <QIcon>

#include "browser/entry.hpp"

namespace vandrel {

class FileIcon {
public:
    FileIcon() = delete;

    static QIcon icon(const Entry& entry);
};

}  // namespace vandrel

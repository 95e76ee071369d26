// A splitter whose widths are kept in a preference: restored now, saved shortly after the user
// moves a handle (once, when the drag settles). GUI thread only.
#pragma once

class QSplitter;

namespace vandrel {

// Restores `splitter` from the preference `key` (when stored) and remembers it from now on.
void rememberSplitter(QSplitter* splitter, const char* key);

}  // namespace vandrel

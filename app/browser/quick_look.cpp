#include "browser/quick_look.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"

namespace vandrel {

void quickLook(BrowserView& view, const Entry& entry) {
    if (entry.isFolder()) return;
    // previewFile() stops the fetch an earlier call started, so only the newest one opens.
    view.run(view.model().previewFile(entry),
             [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
}

}  // namespace vandrel

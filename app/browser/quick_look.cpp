/*
 * Hands the entry to the view's PreviewController, which decides what the preview window shows.
 */
#include "browser/quick_look.hpp"

#include "browser/browser_view.hpp"
#include "browser/preview_controller.hpp"

namespace vandrel {

void quickLook(BrowserView& view, const Entry& entry) {
    view.previewController()->preview(entry);
}

}  // namespace vandrel

// The preview window's entry point: what Return on a file and "Quick Look" call (Space toggles
// through the view's PreviewController). Only the newest call may show anything; see
// PreviewController.
#pragma once

namespace vandrel {

class BrowserView;
struct Entry;

// Shows the object `entry` of `view`'s folder in the preview window.
void quickLook(BrowserView& view, const Entry& entry);

}  // namespace vandrel

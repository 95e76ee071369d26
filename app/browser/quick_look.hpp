// The preview window's entry point: what Space, Return on a file and "Quick Look" call.
// Only the newest call may show anything; the view reports failures through its alert.
//
// For now the object is fetched into the preview cache (BrowserModel::previewFile) and opened
// with the desktop's default application; the in-app preview window replaces this.
#pragma once

namespace vandrel {

class BrowserView;
struct Entry;

// Shows the object `entry` of `view`'s folder in the preview window.
void quickLook(BrowserView& view, const Entry& entry);

}  // namespace vandrel

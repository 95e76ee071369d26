// The bucket browser's pictures for vandrel_screenshots: a bucket's root, a folder with a
// selection, the filter, an empty folder, a folder that cannot be listed, the delete
// confirmation, the drop target, an upload that asks first, Go to Folder, the toolbar with
// labels, a row's context menu and a folder whose listing timed out. Runs against the peer's
// demo data.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>

class QWidget;

namespace vandrel {
class BrowserView;
class ContentView;
}  // namespace vandrel

namespace vandrel::testing {

// Shows the buckets of `account` in `content` and hands each state to `shoot`: with `top` (a
// dialog, or a menu at its own position) on top of the window when it is given.
void shootBrowser(
    ContentView& content, const QUuid& account,
    const std::function<void(const QString& name, QWidget* top, bool atOwnPosition)>& shoot);

// Opens a folder in `content` and asks for it again in a listing the peer never answers. The
// request waits out its whole idle time-out (a minute), as it would against a silent service,
// so it is started before the other pictures and shot after them by shootTimedOutFolder.
// Null (and a message) when the listing could not be started.
BrowserView* startSilentListing(ContentView& content, const QUuid& account);
// Waits for that listing to fail and hands the window's state to `shoot`.
void shootTimedOutFolder(BrowserView* view, const std::function<void(const QString& name)>& shoot);

}  // namespace vandrel::testing

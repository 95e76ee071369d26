// The bucket browser's pictures for vandrel_screenshots: a bucket's root, a folder with a
// selection, the filter, an empty folder, a folder that cannot be listed, the delete
// confirmation and the drop target. Runs against the peer's demo data.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>

class QWidget;

namespace vandrel {
class ContentView;
}

namespace vandrel::testing {

// Shows the buckets of `account` in `content` and hands each state to `shoot`: with the
// dialog on top of the window when `dialog` is given.
void shootBrowser(ContentView& content, const QUuid& account,
                  const std::function<void(const QString& name, QWidget* dialog)>& shoot);

}  // namespace vandrel::testing

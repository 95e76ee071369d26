// The preview's pictures for vandrel_screenshots: the preview column with an image and with a
// text file, and the preview window with each. Puts a picture and a text file into the peer's
// demo buckets first.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>

class QWidget;

namespace vandrel {
class ContentView;
}

namespace vandrel::testing {

// Shows the previews in `content` (the demo `account`) and hands each state to `shoot`: with
// the preview window drawn over the main window when `top` is given.
void shootPreview(ContentView& content, const QUuid& account,
                  const std::function<void(const QString& name, QWidget* top)>& shoot);

}  // namespace vandrel::testing

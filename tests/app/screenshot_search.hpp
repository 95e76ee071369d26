// Find in the browser for vandrel_screenshots: a search of the demo's "photos" bucket while it
// runs (one range of keys held by the peer) and once it has found everything.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>

namespace vandrel {
class ContentView;
}  // namespace vandrel

namespace vandrel::testing {

// Shows the "photos" bucket of `account` in `content`, searches it for "beach" and hands each
// state to `shoot`.
void shootSearch(ContentView& content, const QUuid& account,
                 const std::function<void(const QString& name)>& shoot);

}  // namespace vandrel::testing

// The account form's pictures for vandrel_screenshots: empty, and after a failed test.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vandrel {
class ContentView;
}

namespace vandrel::testing {

// Opens the account form of `content` and hands each state to `shoot` with its file name.
void shootAccountForm(ContentView& content,
                      const std::function<void(const QString& name, QWidget* form)>& shoot);

}  // namespace vandrel::testing

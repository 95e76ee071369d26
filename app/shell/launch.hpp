// What `vandrel` does from main(): forward to a running instance or become the instance,
// create the application and its first window, and run the event loop.
#pragma once

#include <functional>

namespace vandrel {

class VandrelApp;

struct LaunchHooks {
    // Called once the application object exists, before the first window opens.
    std::function<void(VandrelApp&)> started;
};

int launch(int argc, char** argv, const LaunchHooks& hooks = {});

}  // namespace vandrel

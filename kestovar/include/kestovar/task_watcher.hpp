// Polls a running request every 200 ms: the first tick comes at once, then one every
// 200 ms until the watcher is stopped. All watchers share one ticking thread.
#pragma once

#include <cstdint>
#include <functional>

namespace kestovar {

class TaskWatcher {
public:
    explicit TaskWatcher(std::function<void()> tick);
    ~TaskWatcher();
    TaskWatcher(const TaskWatcher&) = delete;
    TaskWatcher& operator=(const TaskWatcher&) = delete;

    // No tick starts after this returns, and a tick already under way has finished (unless
    // stop is called from within the tick itself). Safe to call more than once.
    void stop();

private:
    std::uint64_t id_;
    bool stopped_ = false;
};

}  // namespace kestovar

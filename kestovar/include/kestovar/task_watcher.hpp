// Polls a running request every 200 ms: the first tick comes at once, then one every
// 200 ms until the watcher is stopped. Each watcher ticks on a thread of its own, so a slow
// tick of one request never delays the ticks of another.
#pragma once

#include <functional>
#include <memory>
#include <thread>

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
    std::jthread thread_;
};

}  // namespace kestovar

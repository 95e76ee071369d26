// The 200 ms progress watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kestovar/task_watcher.hpp"

using namespace kestovar;
using namespace std::chrono_literals;

namespace {

// Waits up to `limit` for `done` to hold.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(TaskWatcher, TicksAtOnceThenUntilStopped) {
    std::atomic<int> ticks{0};
    TaskWatcher watcher([&] { ++ticks; });
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 2; }));
    watcher.stop();
    int after = ticks.load();
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(ticks.load(), after) << "no tick after stop() returned";
    watcher.stop();  // a second stop is harmless
}

TEST(TaskWatcher, ASlowTickDoesNotHoldUpOtherWatchers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slowInTick{false};
    TaskWatcher slow([&] {
        slowInTick = true;
        released.wait();
    });
    ASSERT_TRUE(eventually([&] { return slowInTick.load(); }));
    std::atomic<int> ticks{0};
    TaskWatcher other([&] { ++ticks; });
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }))
        << "the other watcher ticked " << ticks.load() << " times while one tick was stuck";
    release.set_value();
    slow.stop();
    other.stop();
}

TEST(TaskWatcher, StopFromWithinItsOwnTick) {
    std::atomic<int> ticks{0};
    std::atomic<TaskWatcher*> self{nullptr};
    TaskWatcher watcher([&] {
        if (TaskWatcher* w = self.load()) {
            ++ticks;
            w->stop();  // must neither deadlock nor tick again
        }
    });
    self = &watcher;
    EXPECT_TRUE(eventually([&] { return ticks.load() == 1; }));
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(ticks.load(), 1);
}

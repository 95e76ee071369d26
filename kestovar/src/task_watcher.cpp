#include "kestovar/task_watcher.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestovar {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(200);

}  // namespace

TaskWatcher::TaskWatcher(std::function<void()> tick)
    : thread_([tick = std::move(tick)](std::stop_token stop) {
          // The thread owns everything it touches, so it may outlive the watcher when the
          // watcher is stopped from within a tick.
          std::mutex mutex;
          std::condition_variable_any wake;
          auto next = std::chrono::steady_clock::now();
          while (!stop.stop_requested()) {
              tick();
              next += kInterval;
              const auto now = std::chrono::steady_clock::now();
              if (next < now) next = now;  // a slow tick delays only its own next tick
              std::unique_lock lock(mutex);
              wake.wait_until(lock, stop, next, [] { return false; });
          }
      }) {}

TaskWatcher::~TaskWatcher() {
    stop();
}

void TaskWatcher::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

}  // namespace kestovar

#include "kestovar/task_watcher.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kestovar {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(200);

// The one thread that ticks every watcher of the process.
class Ticker {
public:
    static Ticker& shared() {
        // Never destroyed: watchers may still be stopped while the process exits.
        static Ticker* ticker = new Ticker;
        return *ticker;
    }

    std::uint64_t add(std::function<void()> tick) {
        std::lock_guard lock(mutex_);
        std::uint64_t id = ++lastID_;
        entries_.emplace(id, Entry{std::move(tick), Clock::now()});
        wake_.notify_all();
        return id;
    }

    void remove(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        entries_.erase(id);
        if (std::this_thread::get_id() != tickerThread_) {
            idle_.wait(lock, [&] { return running_ != id; });
        }
    }

private:
    struct Entry {
        std::function<void()> tick;
        Clock::time_point due;
    };

    Ticker() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        tickerThread_ = std::this_thread::get_id();
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            Clock::time_point now = Clock::now();
            std::uint64_t dueID = 0;
            for (auto& [id, entry] : entries_) {
                if (entry.due <= now) {
                    dueID = id;
                    break;
                }
                next = std::min(next, entry.due);
            }
            if (dueID == 0) {
                if (next == Clock::time_point::max()) {
                    wake_.wait(lock);
                } else {
                    wake_.wait_until(lock, next);
                }
                continue;
            }
            Entry& entry = entries_.at(dueID);
            entry.due = now + kInterval;
            std::function<void()> tick = entry.tick;
            running_ = dueID;
            lock.unlock();
            tick();
            lock.lock();
            running_ = 0;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t lastID_ = 0;
    std::uint64_t running_ = 0;
    std::thread::id tickerThread_;
};

}  // namespace

TaskWatcher::TaskWatcher(std::function<void()> tick) : id_(Ticker::shared().add(std::move(tick))) {}

TaskWatcher::~TaskWatcher() {
    stop();
}

void TaskWatcher::stop() {
    if (stopped_) return;
    stopped_ = true;
    Ticker::shared().remove(id_);
}

}  // namespace kestovar

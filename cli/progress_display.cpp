#include "progress_display.hpp"

#include <unistd.h>

#include <cstdio>

#include "shared/formatting.hpp"

namespace vandrel::cli {

using Clock = std::chrono::steady_clock;

ProgressDisplay::ProgressDisplay() : live_(::isatty(STDERR_FILENO) == 1) {
    if (!live_) return;
    ticker_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            redrawLocked();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            lock.lock();
        }
    });
}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard lock(mutex_);
    if (live_) clearLocked();
}

int ProgressDisplay::begin(const std::string& name, std::int64_t total) {
    std::lock_guard lock(mutex_);
    int id = ++nextID_;
    Line& line = lines_[id];
    line.name = name;
    line.total = total;
    line.started = Clock::now();
    line.rate.record(0, line.started);
    return id;
}

void ProgressDisplay::update(int id, std::int64_t done, std::int64_t total) {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return;
    it->second.done = done;
    if (total > 0) it->second.total = total;
    it->second.rate.record(done, Clock::now());
}

void ProgressDisplay::end(int id, Outcome outcome, const std::string& error) {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return;
    if (live_) clearLocked();
    double seconds = std::chrono::duration<double>(Clock::now() - it->second.started).count();
    const char* name = it->second.name.c_str();
    switch (outcome) {
        case Outcome::done:
            if (live_) {
                std::fprintf(stderr, "done  %s  %s in %s\n", name,
                             formatByteCount(it->second.total).c_str(),
                             formatDuration(seconds).c_str());
            }
            break;
        case Outcome::failed:
            std::fprintf(stderr, "failed  %s: %s\n", name, error.c_str());
            break;
        case Outcome::cancelled:
            std::fprintf(stderr, "cancelled  %s\n", name);
            break;
    }
    lines_.erase(it);
    if (live_) redrawLocked();
}

void ProgressDisplay::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (live_) clearLocked();
    std::fprintf(stderr, "%s\n", text.c_str());
    if (live_) redrawLocked();
}

void ProgressDisplay::clearLocked() {
    for (; drawn_ > 0; --drawn_)
        std::fputs("\x1b[1A\x1b[2K", stderr);
    std::fflush(stderr);
}

void ProgressDisplay::redrawLocked() {
    if (!live_) return;
    clearLocked();
    for (auto& [id, line] : lines_) {
        std::string text = "  " + formatByteCount(line.done) + " / " + formatByteCount(line.total);
        if (line.rate.speed() > 0) {
            text += "  " + formatByteCount(static_cast<std::int64_t>(line.rate.speed())) + "/s";
        }
        if (auto left = line.rate.remaining(line.done, line.total)) {
            text += "  " + formatDuration(*left) + " left";
        }
        std::fprintf(stderr, "%s%s\n", line.name.c_str(), text.c_str());
        ++drawn_;
    }
    std::fflush(stderr);
}

}  // namespace vandrel::cli

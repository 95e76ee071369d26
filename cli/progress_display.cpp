/*
 * Draws the live progress lines for put and get. mutex_ guards all shared state against the caller
 * threads, the ticker thread and the window-change handler running on the signal thread. begin
 * adds a Line under a new id, update records the bytes moved so far, and end prints the outcome
 * and removes the line. The ticker redraws every 250 ms, and each redraw first erases what the
 * last one drew, using the widths it remembered.
 */
#include "progress_display.hpp"

#include <unistd.h>

#include <cstdio>

#include "interrupt.hpp"
#include "shared/formatting.hpp"
#include "terminal_text.hpp"

namespace vandrel::cli {

using Clock = std::chrono::steady_clock;

ProgressDisplay::ProgressDisplay(std::string doneVerb, bool quiet, bool records)
    : doneVerb_(std::move(doneVerb)),
      live_(!quiet && ::isatty(STDERR_FILENO) == 1),
      records_(!quiet && records) {
    if (!live_) return;
    setWindowChangeHandler([this] {
        std::lock_guard lock(mutex_);
        redrawLocked();
    });
    ticker_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            redrawLocked();
            // The lock is released during the sleep, so begin, update and end never wait out the
            // 250 ms.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            lock.lock();
        }
    });
}

ProgressDisplay::~ProgressDisplay() {
    // Removed first: the handler captures this, and setWindowChangeHandler returns only after any
    // running call has finished.
    if (live_) setWindowChangeHandler({});
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The ticker is joined before the final clear, so it cannot draw again after the lines are
    // erased.
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard lock(mutex_);
    if (live_) clearLocked();
}

int ProgressDisplay::begin(const std::string& name, const std::string& what, std::int64_t total) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are never reused, so a stale id passed to update or end finds no line and
    // is ignored.
    int id = ++nextID_;
    Line& line = lines_[id];
    line.name = name;
    line.what = what;
    line.total = total;
    line.started = Clock::now();
    // A zero sample at the start time means the first update is measured from when the transfer
    // began.
    line.rate.record(0, line.started);
    return id;
}

void ProgressDisplay::update(int id, std::int64_t done, std::int64_t total) {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return;
    it->second.done = done;
    // A total of 0 means still unknown, and leaves any total already known in place.
    if (total > 0) it->second.total = total;
    it->second.rate.record(done, Clock::now());
}

void ProgressDisplay::end(int id, Outcome outcome, const std::string& error) {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return;
    const Line& line = it->second;
    if (live_) clearLocked();
    double seconds = std::chrono::duration<double>(Clock::now() - line.started).count();
    switch (outcome) {
        case Outcome::done:
            if (records_) {
                std::fprintf(stdout, "%s %s (%s in %s)\n", doneVerb_.c_str(), line.what.c_str(),
                             formatByteCount(std::max(line.total, line.done)).c_str(),
                             formatDuration(seconds).c_str());
                std::fflush(stdout);
            }
            break;
        case Outcome::failed:
            std::fprintf(stderr, "failed  %s: %s\n", line.what.c_str(), error.c_str());
            break;
        case Outcome::cancelled:
            std::fprintf(stderr, "cancelled  %s\n", line.what.c_str());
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
    // A line drawn on a wider window may have been wrapped onto several rows since.
    int columns = terminalColumns(STDERR_FILENO);
    int rows = 0;
    for (int width : drawnWidths_)
        rows += columns > 0 && width > columns ? (width + columns - 1) / columns : 1;
    drawnWidths_.clear();
    // Carriage return, cursor up `rows` rows, then erase to the end of the screen.
    if (rows > 0) std::fprintf(stderr, "\r\x1b[%dA\x1b[J", rows);
    std::fflush(stderr);
}

void ProgressDisplay::redrawLocked() {
    if (!live_) return;
    clearLocked();
    // One column stays free so that the terminal never wraps a line on its own.
    const int columns = terminalColumns(STDERR_FILENO) - 1;
    for (auto& [id, line] : lines_) {
        std::string figures = "  " + formatByteCount(line.done);
        if (line.total > 0) figures += " / " + formatByteCount(line.total);
        if (line.rate.speed() > 0) {
            figures += "  " + formatByteCount(static_cast<std::int64_t>(line.rate.speed())) + "/s";
        }
        if (auto left = line.rate.remaining(line.done, line.total); left && line.total > 0) {
            figures += "  " + formatDuration(*left) + " left";
        }
        std::string text = line.name + figures;
        if (columns > 0 && displayWidth(text) > columns) {
            // The name gives way first; it keeps at least a dozen columns.
            int room = std::max(columns - displayWidth(figures), 12);
            text = elideMiddle(elideMiddle(line.name, room) + figures, columns);
        }
        std::fprintf(stderr, "%s\n", text.c_str());
        drawnWidths_.push_back(displayWidth(text));
    }
    std::fflush(stderr);
}

}  // namespace vandrel::cli

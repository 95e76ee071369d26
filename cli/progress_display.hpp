// Live progress lines for vandrel-cli's transfers: one line per running file, redrawn in
// place on a terminal; finished files scroll up as one line each. Silent on a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "shared/transfer_rate.hpp"

namespace vandrel::cli {

class ProgressDisplay {
public:
    ProgressDisplay();  // live only when stderr is a terminal
    ~ProgressDisplay();

    int begin(const std::string& name, std::int64_t total);
    // Any thread, any time.
    void update(int id, std::int64_t done, std::int64_t total);
    enum class Outcome { done, failed, cancelled };
    // `error` is shown for a failure.
    void end(int id, Outcome outcome, const std::string& error = {});
    // A message that scrolls up above the live lines.
    void note(const std::string& text);

private:
    struct Line {
        std::string name;
        std::int64_t done = 0, total = 0;
        TransferRate rate;
        std::chrono::steady_clock::time_point started;
    };
    void redrawLocked();
    void clearLocked();

    bool live_;
    std::mutex mutex_;
    std::map<int, Line> lines_;
    int nextID_ = 0;
    int drawn_ = 0;  // live lines currently on screen
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace vandrel::cli

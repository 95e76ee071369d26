// What vandrel-cli's put and get show while they run: on a terminal one live line per running
// file on stderr, cut to the terminal's width and redrawn in place (also at once when the
// window changes size); one line per finished file on stdout, so that logs and scripts keep a
// record; one line per failure on stderr. Quiet mode drops the live and the finished lines.
// Every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/transfer_rate.hpp"

namespace vandrel::cli {

class ProgressDisplay {
public:
    // `doneVerb` starts each finished line ("uploaded"); `records` false keeps stdout free
    // (when it carries the data itself).
    ProgressDisplay(std::string doneVerb, bool quiet, bool records = true);
    ~ProgressDisplay();

    // `name` leads the live line; `what` names the file in the finished or failed line
    // ("a.jpg to photos/a.jpg"). A total of 0 means not known yet.
    int begin(const std::string& name, const std::string& what, std::int64_t total);
    void update(int id, std::int64_t done, std::int64_t total);
    enum class Outcome { done, failed, cancelled };
    // `error` is shown for a failure.
    void end(int id, Outcome outcome, const std::string& error = {});
    // A message on stderr that scrolls up above the live lines.
    void note(const std::string& text);

private:
    struct Line {
        std::string name, what;
        std::int64_t done = 0, total = 0;
        TransferRate rate;
        std::chrono::steady_clock::time_point started;
    };
    void redrawLocked();
    void clearLocked();

    const std::string doneVerb_;
    const bool live_;
    const bool records_;
    std::mutex mutex_;
    std::map<int, Line> lines_;
    int nextID_ = 0;
    std::vector<int> drawnWidths_;  // columns of each live line now on screen
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace vandrel::cli

// A conservative, monotone figure of uploaded bytes, computed from the byte counters of the
// parts in flight. Not thread-safe: its owner holds a lock around every call and passes the
// same instant to an event and to the estimate that follows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

namespace kestovar {

class UploadEstimate {
public:
    using Instant = std::chrono::steady_clock::time_point;

    struct Part {
        std::int64_t length = 0;
        Instant started;
        std::int64_t sent = 0;
    };

    explicit UploadEstimate(std::int64_t total) : total(total) {}

    void start(int part, std::int64_t length, Instant at);
    void sent(int part, std::int64_t bytes);
    void finish(int part, Instant at);
    void restart(int part, Instant at);
    // The figure to report now; never below the previous one unless a part restarted.
    std::int64_t estimate(Instant at);
    // Bytes credited to the parts in flight.
    std::int64_t credit(Instant at) const;

    std::int64_t total;
    std::map<int, Part> inFlight;
    std::int64_t confirmed = 0;
    double confirmedSeconds = 0;
    std::int64_t confirmedBytesTimed = 0;
    std::int64_t floor = 0;
};

}  // namespace kestovar

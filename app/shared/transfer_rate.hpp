// Speed of a transfer: the average rate over the last 8 seconds, measured once at least
// 2 seconds of history exist.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel {

class TransferRate {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // Records the figure `bytes` reached at `at`.
    void record(std::int64_t bytes, Instant at);
    void reset();

    // Bytes per second; may be negative for a moment after an upload's figure dropped.
    double speed() const { return speed_; }
    // Seconds left for `total` at the current speed; none while the speed is not positive.
    std::optional<double> remaining(std::int64_t completed, std::int64_t total) const;

private:
    struct Sample {
        Instant at;
        std::int64_t bytes;
    };
    std::vector<Sample> samples_;  // oldest first; a vector allocates nothing until used
    double speed_ = 0;
};

}  // namespace vandrel

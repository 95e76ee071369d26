/*
 * Keeps the samples of the last 8 seconds and derives the speed from the oldest kept sample to the
 * newest.
 */
#include "shared/transfer_rate.hpp"

#include <algorithm>

namespace vandrel {

namespace {
constexpr auto kWindow = std::chrono::seconds(8);
constexpr double kMinimumSpan = 2.0;
}  // namespace

void TransferRate::record(std::int64_t bytes, Instant at) {
    samples_.push_back({at, bytes});
    // Samples older than the window before the new one are dropped; the new one always stays, so
    // front() is valid.
    samples_.erase(std::remove_if(samples_.begin(), samples_.end(),
                                  [&](const Sample& s) { return s.at < at - kWindow; }),
                   samples_.end());
    const Sample& first = samples_.front();
    double span = std::chrono::duration<double>(at - first.at).count();
    // Under 2 seconds of history the previous speed is kept. Example: 1,000,000 bytes at 0 s and
    // 5,000,000 at 4 s give 1,000,000 bytes per second.
    if (span >= kMinimumSpan) speed_ = static_cast<double>(bytes - first.bytes) / span;
}

void TransferRate::reset() {
    samples_.clear();
    speed_ = 0;
}

std::optional<double> TransferRate::remaining(std::int64_t completed, std::int64_t total) const {
    if (speed_ <= 0) return std::nullopt;
    // A completed figure past the total counts as nothing left.
    return static_cast<double>(std::max<std::int64_t>(total - completed, 0)) / speed_;
}

}  // namespace vandrel

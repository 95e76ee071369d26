/*
 * Estimates how many bytes of a multi-part upload have gone through: the lengths of finished parts
 * plus a time-limited credit for parts still in flight. start, sent, finish and restart keep the
 * per-part map and the timing totals up to date. estimate combines them through floor, so it never
 * reports less than before unless restart has lowered floor.
 */
#include "kestovar/upload_estimate.hpp"

#include <algorithm>
#include <cmath>

namespace kestovar {

namespace {

double secondsBetween(UploadEstimate::Instant from, UploadEstimate::Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// Before any part has finished, a part is assumed to move at this rate at best.
constexpr double kAssumedSecondsPerByte = 1.0 / 524'288.0;
// An unconfirmed part never counts for more than this share of its length.
constexpr double kMaximumFraction = 0.95;

}  // namespace

void UploadEstimate::start(int part, std::int64_t length, Instant at) {
    inFlight[part] = Part{length, at, 0};
}

void UploadEstimate::sent(int part, std::int64_t bytes) {
    if (auto it = inFlight.find(part); it != inFlight.end()) it->second.sent = bytes;
}

void UploadEstimate::finish(int part, Instant at) {
    auto it = inFlight.find(part);
    if (it == inFlight.end()) return;
    confirmed += it->second.length;
    confirmedSeconds += secondsBetween(it->second.started, at);
    confirmedBytesTimed += it->second.length;
    inFlight.erase(it);
}

void UploadEstimate::restart(int part, Instant at) {
    auto it = inFlight.find(part);
    if (it == inFlight.end()) return;
    it->second = Part{it->second.length, at, 0};
    // credit is computed after the reset, so this part adds nothing and the next estimate may drop
    // below earlier ones.
    floor = std::min(floor, confirmed + credit(at));
}

std::int64_t UploadEstimate::estimate(Instant at) {
    std::int64_t value = std::min(confirmed + credit(at), total);
    floor = std::max(floor, value);
    return floor;
}

std::int64_t UploadEstimate::credit(Instant at) const {
    std::int64_t sum = 0;
    for (const auto& [number, part] : inFlight) {
        double elapsed = secondsBetween(part.started, at);
        if (std::isnan(elapsed) || elapsed < 0) elapsed = 0;
        // With timing history, the expected duration is the average seconds per byte times this
        // length, at least 0.001 s. Without history, elapsed time is added in, so the fraction
        // stays below 1: for 1,048,576 bytes after 1 s, 1 + 2 = 3 s are expected and the cap is
        // 349,525 bytes.
        double expected =
            confirmedBytesTimed >= 1
                ? std::max(confirmedSeconds / static_cast<double>(confirmedBytesTimed) *
                               static_cast<double>(part.length),
                           0.001)
                : elapsed + static_cast<double>(part.length) * kAssumedSecondsPerByte;
        double fraction = expected == 0 ? 0 : std::min(elapsed / expected, kMaximumFraction);
        auto cap = static_cast<std::int64_t>(fraction * static_cast<double>(part.length));
        // Reported bytes count only up to the time-based cap.
        sum += std::min(part.sent, cap);
    }
    return sum;
}

}  // namespace kestovar

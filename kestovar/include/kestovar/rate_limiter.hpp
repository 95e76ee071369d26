// Bandwidth limits: one token bucket per direction, shared by every request in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestovar {

// A token bucket of bytes. Thread-safe; the rate may change at any time and takes effect for
// the bytes that follow. A rate of 0 means no limit.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    void setRate(std::int64_t bytesPerSecond);
    std::int64_t rate() const;

    // How many of `wanted` bytes may go out now; 0 while the bucket is empty.
    std::int64_t grant(std::int64_t wanted, Clock::time_point now = Clock::now());
    // Takes `length` bytes that have already arrived, even when that puts the bucket into
    // debt; refuses (taking nothing) while it is empty or in debt.
    bool admit(std::int64_t length, Clock::time_point now = Clock::now());
    // How long until grant() or admit() can succeed again; zero when they can now.
    std::chrono::nanoseconds wait(Clock::time_point now = Clock::now());

private:
    void refill(Clock::time_point now);  // with mutex_ held

    mutable std::mutex mutex_;
    std::int64_t rate_ = 0;
    double tokens_ = 0;  // may go below zero after admit()
    Clock::time_point last_{};
};

// The limits a session applies: uploads on `up`, downloads on `down`.
struct RateLimits {
    RateLimiter up;
    RateLimiter down;
};

// The process's limits, used by the shared sessions (sharedSession), whatever their proxy mode.
std::shared_ptr<RateLimits> sharedRateLimits();

}  // namespace kestovar

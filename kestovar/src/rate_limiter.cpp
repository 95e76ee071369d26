#include "kestovar/rate_limiter.hpp"

#include <algorithm>
#include <cmath>

namespace kestovar {

namespace {

// The bucket holds at most this much time's worth of bytes, so an idle spell is not followed
// by a burst above the limit...
constexpr double kBurstSeconds = 0.05;
// Bytes move in chunks of at least this much (unless fewer are wanted), so that a transfer
// waiting for the bucket is not woken for every few bytes.
constexpr double kChunk = 16 * 1024;

// ...but the bucket always holds at least one chunk.
double capacity(std::int64_t rate) {
    return std::max(kChunk, static_cast<double>(rate) * kBurstSeconds);
}

}  // namespace

void RateLimiter::setRate(std::int64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (rate_ > 0) refill(now);
    const std::int64_t rate = std::max<std::int64_t>(0, bytesPerSecond);
    if (rate_ == 0 && rate > 0) tokens_ = capacity(rate);
    rate_ = rate;
    if (rate_ > 0) tokens_ = std::min(tokens_, capacity(rate_));
    last_ = now;
}

std::int64_t RateLimiter::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void RateLimiter::refill(Clock::time_point now) {
    if (now > last_) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(capacity(rate_), tokens_ + seconds * static_cast<double>(rate_));
        last_ = now;
    }
}

std::int64_t RateLimiter::grant(std::int64_t wanted, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return wanted;
    refill(now);
    if (tokens_ < kChunk && tokens_ < static_cast<double>(wanted)) return 0;
    const auto granted =
        std::min<std::int64_t>(wanted, static_cast<std::int64_t>(std::floor(tokens_)));
    tokens_ -= static_cast<double>(granted);
    return granted;
}

bool RateLimiter::admit(std::int64_t length, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return true;
    refill(now);
    if (tokens_ < kChunk && tokens_ < static_cast<double>(length)) return false;
    tokens_ -= static_cast<double>(length);
    return true;
}

std::chrono::nanoseconds RateLimiter::wait(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return {};
    refill(now);
    if (tokens_ >= kChunk) return {};
    const double seconds = (kChunk - tokens_) / static_cast<double>(rate_);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(seconds * 1e9)));
}

std::shared_ptr<RateLimits> sharedRateLimits() {
    static const auto limits = std::make_shared<RateLimits>();
    return limits;
}

}  // namespace kestovar

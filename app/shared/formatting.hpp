// Byte counts and durations as the user reads them.
#pragma once

#include <cstdint>
#include <string>

namespace vandrel {

// Decimal units, file style: "0 bytes", "1 byte", "512 bytes", "12 KB", "12.3 MB", "1.23 GB".
std::string formatByteCount(std::int64_t bytes);
// "42s", "3m 20s", "1h 5m": rounded to whole seconds, at least one; hours and minutes from
// 3,600 s up, minutes and seconds from 60 s up, judged before rounding (59.5 s is "60s").
std::string formatDuration(double seconds);

// The pieces formatDuration shows: hours and minutes, minutes and seconds, or seconds alone
// (`unit` is the largest); a zero second piece is left out.
struct DurationParts {
    enum class Unit { seconds, minutes, hours } unit;
    long long major;  // the count of `unit`
    long long minor;  // minutes below hours, seconds below minutes; 0 for seconds
};
DurationParts splitDuration(double seconds);

}  // namespace vandrel

/*
 * Turns byte counts and second counts into short strings for display. formatByteCount picks a
 * decimal unit by rounding the figure at each unit's precision, and trimmed prints that figure
 * without trailing zeros. formatDuration takes all its numbers from splitDuration, so any caller
 * of both sees the same unit and figures.
 */
#include "shared/formatting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vandrel {

namespace {

// "12.30" → "12.3", "1.00" → "1".
std::string trimmed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Zeros are stripped only after a decimal point; with 0 decimals snprintf prints no point, so
    // "100" keeps its zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const std::string sign = negative ? "-" : "";
    // Below 1000 the count is printed whole; only exactly 1 takes the singular.
    if (magnitude < 1000) {
        return sign + std::to_string(static_cast<long long>(magnitude)) +
               (magnitude == 1 ? " byte" : " bytes");
    }
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static constexpr Unit kUnits[] = {{"KB", 1e3, 0},  {"MB", 1e6, 1},  {"GB", 1e9, 2},
                                      {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2}};
    // Each unit is tried in turn and the first whose rounded figure stays under 1000 is kept; if
    // none does, the loop ends on EB. Example: 999,950 bytes rounds to 1000 KB, so MB is tried:
    // 0.99995 rounds to 1.0, printed "1 MB".
    const Unit* unit = &kUnits[0];
    for (const Unit& u : kUnits) {
        // Move up once the rounded figure would read 1000 or more.
        double rounded =
            std::round(magnitude / u.size * std::pow(10, u.decimals)) / std::pow(10, u.decimals);
        unit = &u;
        if (rounded < 1000) break;
    }
    return sign + trimmed(magnitude / unit->size, unit->decimals) + " " + unit->name;
}

DurationParts splitDuration(double seconds) {
    // The unit is chosen from the figure as given, so 59.5 s reads "60s", not "1m".
    constexpr double kLongest = 1e12;  // keeps the rounding in range; far beyond any transfer
    // NaN counts as 0 and negatives as 0, so the result is never negative.
    const double value = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongest);
    // At least 1, so 0 s or 0.2 s reads "1s".
    const long long total = std::max(std::llround(value), 1LL);
    if (value < 60) return {DurationParts::Unit::seconds, total, 0};
    // Example: 200 s gives 3 and 20, "3m 20s".
    if (value < 3600) return {DurationParts::Unit::minutes, total / 60, total % 60};
    // Leftover seconds are dropped: 3,930 s gives 1 and 5, "1h 5m".
    return {DurationParts::Unit::hours, total / 3600, (total % 3600) / 60};
}

std::string formatDuration(double seconds) {
    const DurationParts parts = splitDuration(seconds);
    const std::string major = std::to_string(parts.major);
    const std::string minor = std::to_string(parts.minor);
    switch (parts.unit) {
        case DurationParts::Unit::seconds:
            return major + "s";
        case DurationParts::Unit::minutes:
            return major + "m" + (parts.minor ? " " + minor + "s" : "");
        case DurationParts::Unit::hours:
            return major + "h" + (parts.minor ? " " + minor + "m" : "");
    }
    return major + "s";
}

}  // namespace vandrel

/*
 * Maps R2 jurisdictions to their raw names and host names, clamps transfer options to usable
 * values and parses signed 64-bit integers from text.
 */
#include "kestovar/models.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kestovar {

// default_, and any value the switch does not name, is written "default".
std::string_view rawValue(R2Jurisdiction jurisdiction) {
    switch (jurisdiction) {
        case R2Jurisdiction::eu:
            return "eu";
        case R2Jurisdiction::fedramp:
            return "fedramp";
        case R2Jurisdiction::default_:
            break;
    }
    return "default";
}

// Exact, case-sensitive comparison with each raw value; "EU" or any unknown text gives nullopt.
std::optional<R2Jurisdiction> jurisdictionFromRawValue(std::string_view raw) {
    for (R2Jurisdiction j : kAllJurisdictions) {
        if (rawValue(j) == raw) return j;
    }
    return std::nullopt;
}

std::string hostSuffix(R2Jurisdiction jurisdiction) {
    switch (jurisdiction) {
        case R2Jurisdiction::eu:
            return "eu." + std::string(kBaseDomain);
        case R2Jurisdiction::fedramp:
            return "fedramp." + std::string(kBaseDomain);
        case R2Jurisdiction::default_:
            break;
    }
    return std::string(kBaseDomain);
}

std::string R2Credentials::host() const {
    // E.g. account "abc" in eu gives "abc.eu." followed by kBaseDomain.
    return accountID + "." + hostSuffix(jurisdiction);
}

TransferOptions::TransferOptions(int concurrency, std::int64_t size)
    : partConcurrency(std::max(concurrency, 1)), partSize(std::max(size, kMinimumPartSize)) {}

// Empty text, a lone sign, any other non-digit and anything outside int64 all give 0, so 0 cannot
// tell failure from "0".
std::int64_t parseInt64(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // Parse as unsigned so that the most negative value is representable.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    constexpr auto maxValue = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // "-9223372036854775808" has magnitude max + 1 and maps to min, which negating a signed
        // value could not give; the same digits without a sign give 0.
        if (magnitude > maxValue + 1) return 0;
        return magnitude == maxValue + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxValue) return 0;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace kestovar

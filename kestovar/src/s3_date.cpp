/*
 * Parses timestamps in three text forms and formats one back as ISO 8601 in UTC. A Reader cursor
 * walks the text, and each parser reads fixed-width fields in order, giving up at the first
 * mismatch. The parsers hand the numbers to makeDate, which checks the calendar and moves the time
 * to UTC. parse tries ISO 8601 with a fraction, then without one, then the HTTP date form, and
 * keeps the first that succeeds.
 */
#include "kestovar/s3_date.hpp"

#include <array>
#include <cstdio>

namespace kestovar::S3Date {
namespace {

using namespace std::chrono;

// A small cursor over the text being parsed.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos == text.size(); }
    bool literal(char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Exactly `count` decimal digits.
    bool digits(int count, int& value) {
        // Fails without moving pos when fewer than count characters remain or any of them is not a
        // digit; value may be partly written by then.
        if (pos + static_cast<std::size_t>(count) > text.size()) return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            char c = text[pos + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos += static_cast<std::size_t>(count);
        return true;
    }
    bool word(std::string_view w) {
        if (text.substr(pos, w.size()) != w) return false;
        pos += w.size();
        return true;
    }
};

std::optional<Date> makeDate(int year, int month, int day, int hour, int minute, int second,
                             int millis, int offsetMinutes) {
    year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                       std::chrono::day(static_cast<unsigned>(day))};
    // ymd.ok rejects impossible days such as the 31st of a 30-day month. A second of 60 is let
    // through, and no field can be negative because digits reads only 0 to 9.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // The zone offset is subtracted to reach UTC, so 12:00 with an offset of +02:00 (120 minutes)
    // gives 10:00.
    return Date(sys_days(ymd)) + hours(hour) + minutes(minute) + seconds(second) +
           milliseconds(millis) - minutes(offsetMinutes);
}

// "Z", "+hhmm" or "+hh:mm" (and "-" forms); the whole rest of the text.
bool zone(Reader& r, int& offsetMinutes) {
    if (r.literal('Z')) {
        offsetMinutes = 0;
        return r.atEnd();
    }
    int sign = r.literal('+') ? 1 : (r.literal('-') ? -1 : 0);
    int h = 0, m = 0;
    if (sign == 0 || !r.digits(2, h)) return false;
    // The colon is optional, so "+0530" and "+05:30" both give 330 minutes.
    r.literal(':');
    if (!r.digits(2, m) || h > 23 || m > 59) return false;
    offsetMinutes = sign * (h * 60 + m);
    return r.atEnd();
}

std::optional<Date> parseISO8601(std::string_view text, bool withFraction) {
    Reader r{text};
    int year, month, day, hour, minute, second, millis = 0, offset = 0;
    if (!(r.digits(4, year) && r.literal('-') && r.digits(2, month) && r.literal('-') &&
          r.digits(2, day) && r.literal('T') && r.digits(2, hour) && r.literal(':') &&
          r.digits(2, minute) && r.literal(':') && r.digits(2, second))) {
        return std::nullopt;
    }
    if (withFraction) {
        if (!r.literal('.')) return std::nullopt;
        int digitsRead = 0;
        // Only the first three digits count toward millis; later ones are read and dropped, so
        // ".123456" gives 123.
        while (!r.atEnd() && r.text[r.pos] >= '0' && r.text[r.pos] <= '9') {
            if (digitsRead < 3) millis = millis * 10 + (r.text[r.pos] - '0');
            ++digitsRead;
            ++r.pos;
        }
        if (digitsRead == 0) return std::nullopt;
        // Shorter fractions are scaled to milliseconds: ".5" reads one digit, so millis is 5, and
        // two multiplications make it 500.
        for (int i = digitsRead; i < 3; ++i)
            millis *= 10;
    }
    if (!zone(r, offset)) return std::nullopt;
    return makeDate(year, month, day, hour, minute, second, millis, offset);
}

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Wed, 01 May 2024 12:34:56 GMT"
std::optional<Date> parseHTTPDate(std::string_view text) {
    Reader r{text};
    bool dayName = false;
    // Once a word matches, the || skips every later call, so pos moves past one day name only.
    for (auto d : kDays)
        dayName = dayName || r.word(d);
    int day, month = 0, year, hour, minute, second;
    if (!(dayName && r.literal(',') && r.literal(' ') && r.digits(2, day) && r.literal(' '))) {
        return std::nullopt;
    }
    // month becomes the 1-based index of the matching abbreviation, so "Mar" gives 3; it stays 0
    // when none matches.
    for (std::size_t i = 0; i < kMonths.size() && month == 0; ++i) {
        if (r.word(kMonths[i])) month = static_cast<int>(i) + 1;
    }
    if (!(month != 0 && r.literal(' ') && r.digits(4, year) && r.literal(' ') &&
          r.digits(2, hour) && r.literal(':') && r.digits(2, minute) && r.literal(':') &&
          r.digits(2, second) && r.literal(' ') && (r.word("GMT") || r.word("UTC")) && r.atEnd())) {
        return std::nullopt;
    }
    return makeDate(year, month, day, hour, minute, second, 0, 0);
}

}  // namespace

std::optional<Date> parse(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // A text with a fraction fails the plain pass at '.', and one without a fraction fails the
    // fraction pass, so at most one ISO pass can succeed.
    if (auto d = parseISO8601(*text, true)) return d;
    if (auto d = parseISO8601(*text, false)) return d;
    return parseHTTPDate(*text);
}

std::string formatISO8601(Date date) {
    auto dayPoint = floor<days>(date);
    year_month_day ymd{dayPoint};
    // floor<days> keeps the day right even for instants before the epoch, so the remainder is
    // always the time since that midnight.
    hh_mm_ss time{date - dayPoint};
    char buffer[40];
    std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

}  // namespace kestovar::S3Date

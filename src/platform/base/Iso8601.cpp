/*
 * Formats times as UTC ISO 8601 text and parses such text back. Formatting floors the time to
 * whole seconds and goes through gmtime_r. Parsing reads a fixed layout: a date, 'T', a time, an
 * optional fraction and a required zone, which is Z or a signed hh[:]mm offset. It then builds the
 * instant with timegm and subtracts the offset.
 */
#include "platform/base/Iso8601.h"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

namespace parlane::platform {

namespace {

// Reads exactly `count` decimal digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& out)
{
    // On short text or a non-digit this fails without moving pos. pos and out change only on
    // success.
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::string formatIso8601(TimePoint time)
{
    // This is a floor, not a truncation, so a time before the epoch still falls in its own second.
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::string formatIso8601Nanoseconds(TimePoint time)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    // This is never negative because seconds is floored. It runs from 0 to 999,999,999 and is
    // printed as nine digits.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds).count();
    std::string text = formatIso8601(seconds);
    text.pop_back(); // the Z goes after the fraction
    return text + fmt::format(".{:09}Z", nanos);
}

std::optional<TimePoint> parseIso8601(std::string_view text)
{
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day))
        return std::nullopt;
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't'))
        return std::nullopt;
    ++pos;
    if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    std::chrono::nanoseconds fraction{0};
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::size_t start = pos;
        long long nanos = 0;
        int digits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Digits past the ninth are read but dropped, so the fraction is truncated to
            // nanoseconds.
            if (digits < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        // ".5" gives nanos 5 with one digit, which is padded to 500,000,000.
        while (digits++ < 9)
            nanos *= 10;
        fraction = std::chrono::nanoseconds(nanos);
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh))
            return std::nullopt;
        // The colon is optional, so "+0530" and "+05:30" both read.
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "+05:30" gives 19,800 seconds, and subtracting it below turns the local time into UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    // Any trailing text rejects the whole string.
    if (pos != text.size())
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads tm as UTC, unlike mktime, which reads it as local time.
    std::time_t t = timegm(&tm);
    // timegm normalises out-of-range days ("02-31"); such a date is not a real one.
    if (tm.tm_mday != day || tm.tm_mon != month - 1)
        return std::nullopt;
    auto result = std::chrono::system_clock::from_time_t(t) - std::chrono::seconds(offsetSeconds);
    return std::chrono::time_point_cast<TimePoint::duration>(result + fraction);
}

} // namespace parlane::platform

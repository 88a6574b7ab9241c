/*
 * Formats dates, times and durations for history screens through ICU. Each HistoryFormatter builds
 * its ICU formatter lazily on first use, and again whenever the default locale's name changes. The
 * three accessor functions each hand out one shared static instance per kind. formatDuration
 * stands apart and turns seconds into minutes and seconds.
 */
#include "studio/screens/HistoryFormatters.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace parlane {

struct HistoryFormatter::Format {
    std::unique_ptr<icu::DateFormat> icu;
};

HistoryFormatter::HistoryFormatter(Kind kind) : kind_(kind)
{
}

HistoryFormatter::~HistoryFormatter() = default;

void HistoryFormatter::makeForDefaultLocale()
{
    const icu::Locale& locale = icu::Locale::getDefault();
    localeName_ = locale.getName();
    UErrorCode status = U_ZERO_ERROR;
    if (kind_ == Kind::date) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        // The date kind asks the locale's generator for its best arrangement of day, short month
        // and four-digit year. If the generator cannot be made or fails, the fixed "d MMM yyyy"
        // pattern is used.
        icu::UnicodeString pattern = U_SUCCESS(status) ? generator->getBestPattern(u"dMMMyyyy", status) : u"d MMM yyyy";
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            pattern = u"d MMM yyyy";
        }
        format_ = std::make_unique<Format>(std::make_unique<icu::SimpleDateFormat>(pattern, locale, status));
    } else if (kind_ == Kind::time) {
        format_ = std::make_unique<Format>(
            std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)));
    } else {
        format_ = std::make_unique<Format>(
            std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale)));
    }
    // Any failure leaves format_ null, so string() returns an empty string and tries to build
    // again on its next call.
    if (U_FAILURE(status) || !format_->icu) {
        format_.reset();
        return;
    }
    // The zone of the moment (TZ), not the one ICU saw first.
    format_->icu->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
}

std::string HistoryFormatter::string(platform::TimePoint time)
{
    // A locale name differing from the one the formatter was built for triggers a rebuild, so a
    // locale change takes effect on the next call.
    if (!format_ || localeName_ != icu::Locale::getDefault().getName())
        makeForDefaultLocale();
    if (!format_)
        return {};
    // ICU's UDate counts milliseconds since the epoch, so the time point is truncated to whole
    // milliseconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format_->icu->format(static_cast<UDate>(ms), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

HistoryFormatter& historyDateFormatter()
{
    // A function-local static per kind, created on the first call and shared by every caller.
    static HistoryFormatter formatter(HistoryFormatter::Kind::date);
    return formatter;
}

HistoryFormatter& historyTimeFormatter()
{
    static HistoryFormatter formatter(HistoryFormatter::Kind::time);
    return formatter;
}

HistoryFormatter& mediumDateFormatter()
{
    static HistoryFormatter formatter(HistoryFormatter::Kind::mediumDate);
    return formatter;
}

std::string formatDuration(double seconds)
{
    // 2^63 is the first double that no longer fits.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0)
        return "0:00";
    // Fractions are dropped, not rounded: 125.9 gives "2:05". Minutes are not capped, so 3725
    // gives "62:05".
    const auto whole = static_cast<std::int64_t>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return text;
}

} // namespace parlane

/*
 * Tests the small base helpers. Uuid is generated, printed and parsed. ISO 8601 times are
 * formatted in UTC and parsed with offsets and fractions. The start of the local day is found
 * across daylight-saving shifts, with TZ set per case. Byte counts become text in decimal units,
 * and long text is cut at a UTF-8 character boundary with an ellipsis.
 */
#include "platform/base/ByteCountText.h"
#include "platform/base/Iso8601.h"
#include "platform/base/LocalDay.h"
#include "platform/base/ShownText.h"
#include "platform/base/Uuid.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;

TEST(Uuid, RandomIsUpperCaseAndRoundTrips)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 50; ++i) {
        Uuid id = Uuid::random();
        std::string text = id.toString();
        // 32 hex digits and 4 dashes.
        ASSERT_EQ(text.size(), 36u);
        for (char c : text)
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << text;
        EXPECT_EQ(Uuid::fromString(text), id);
        seen.insert(id);
    }
    // Fifty random ids, all distinct.
    EXPECT_EQ(seen.size(), 50u);
    // Lower-case input is accepted and printed upper-case.
    EXPECT_EQ(Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->toString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(Uuid::fromString("not-a-uuid"));
    // One digit short: 35 characters.
    EXPECT_FALSE(Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    EXPECT_TRUE(Uuid().isNil());
}

TEST(Iso8601, FormatsWholeSecondsInUtcAndParsesOffsets)
{
    // 31900 ms makes 14:07:31.9. The whole-second form drops the fraction and prints 31, not 32.
    auto t = std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours(14) + std::chrono::minutes(7) +
        std::chrono::milliseconds(31900);
    EXPECT_EQ(formatIso8601(t), "2025-03-05T14:07:31Z");

    auto whole = std::chrono::floor<std::chrono::seconds>(t);
    EXPECT_EQ(parseIso8601("2025-03-05T14:07:31Z"), whole);
    // 15:07 at +01:00 and 09:07 at -05:00 are both 14:07 UTC; the offset parses with or without a
    // colon.
    EXPECT_EQ(parseIso8601("2025-03-05T15:07:31+01:00"), whole);
    EXPECT_EQ(parseIso8601("2025-03-05T09:07:31-0500"), whole);
    // A fraction is kept: .900 gives back t exactly.
    EXPECT_EQ(parseIso8601("2025-03-05T14:07:31.900Z"), t);
    // Rejected: empty, a date alone, no zone, February 30, trailing text, month 13, and a space in
    // place of T.
    for (const char* bad : {"", "2025-03-05", "2025-03-05T14:07:31", "2025-02-30T00:00:00Z", "2025-03-05T14:07:31Zx",
                            "2025-13-05T14:07:31Z", "2025-03-05 14:07:31Z"})
        EXPECT_FALSE(parseIso8601(bad)) << bad;
}

TEST(Iso8601, NanosecondFormReadsBackToTheSameTimePoint)
{
    using namespace std::chrono;
    const auto base = sys_days{year{2025} / 3 / 5} + hours(14) + minutes(7) + seconds(31);
    EXPECT_EQ(formatIso8601Nanoseconds(base + nanoseconds(120000000)), "2025-03-05T14:07:31.120000000Z");
    EXPECT_EQ(formatIso8601Nanoseconds(base), "2025-03-05T14:07:31.000000000Z");
    const auto before1970 = sys_days{year{1969} / 12 / 31} + hours(23) + minutes(59) + seconds(59) + nanoseconds(7);
    // Before 1970 the fraction still counts forward from the whole second: 23:59:59 plus 7 ns, not
    // a negative remainder.
    EXPECT_EQ(formatIso8601Nanoseconds(before1970), "1969-12-31T23:59:59.000000007Z");
    // Each time point, at system_clock's precision, parses back equal to itself.
    for (auto t : {time_point_cast<system_clock::duration>(base + nanoseconds(999999999)),
                   time_point_cast<system_clock::duration>(before1970), system_clock::now()})
        EXPECT_EQ(parseIso8601(formatIso8601Nanoseconds(t)), t);
}

TEST(LocalDay, StartOfDayFollowsDaylightSaving)
{
    using namespace std::chrono;
    struct Case {
        const char* zone;
        const char* at;
        int addingDays;
        const char* expected;
    };
    // For example, New York's midnight on 03-09 is at UTC-5, which gives 05:00Z, and the next
    // midnight is at UTC-4, which gives 04:00Z. 11-02T04:30Z is 00:30 local at UTC-4, so its day
    // began at 04:00Z. In São Paulo, 01:00 local at UTC-2 gives 03:00Z.
    const Case cases[] = {
        {"UTC", "2025-03-05T14:07:31Z", 0, "2025-03-05T00:00:00Z"},
        // New York springs forward on 2025-03-09: that day is 23 hours long.
        {"America/New_York", "2025-03-09T15:00:00Z", 0, "2025-03-09T05:00:00Z"},
        {"America/New_York", "2025-03-09T15:00:00Z", 1, "2025-03-10T04:00:00Z"},
        {"America/New_York", "2025-03-12T15:00:00Z", -6, "2025-03-06T05:00:00Z"},
        {"America/New_York", "2025-11-02T04:30:00Z", 0, "2025-11-02T04:00:00Z"},
        // Sao Paulo skipped midnight on 2018-11-04: the day began at 01:00 local time.
        {"America/Sao_Paulo", "2018-11-04T15:00:00Z", 0, "2018-11-04T03:00:00Z"},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.zone);
        // Makes the C library reread TZ after ScopedEnv changed it.
        tzset();
        EXPECT_EQ(formatIso8601(startOfLocalDay(*parseIso8601(c.at), c.addingDays)), c.expected)
            << c.zone << " " << c.at << " " << c.addingDays;
    }
    // ScopedEnv restored TZ at each iteration's end, and this rereads the restored value.
    tzset();
}

TEST(ByteCountText, FileStyleUnitsAndDigits)
{
    // Units are powers of 1000. The count is rounded to at most two decimals, with trailing zeros
    // dropped. 999,999 bytes rounds up to 1 MB rather than 1000 KB, while 999,499 stays 999 KB.
    // Zero reads "Zero KB", and a negative count keeps its sign.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {512, "512 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},
        {2'000'000, "2 MB"},
        {1'260'000'000, "1.26 GB"},
        {2'350'000'000, "2.35 GB"},
        {2'300'000'000, "2.3 GB"},
        {1'250'000'000'000, "1.25 TB"},
        {-512, "-512 bytes"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
}

TEST(ShownText, ALongTextIsCutBetweenCharactersAndEndsWithAnEllipsis)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    // Ten bytes at most: seven of the text and the three of "…".
    for (const Case& c :
         {Case{"short", "short"}, Case{"0123456789", "0123456789"}, Case{"0123456789A", "0123456\u2026"},
          Case{"012345\u20ac89A", "012345\u2026"}, // "€" would be cut: it goes whole
          Case{"0123456\u20ac9", "0123456\u2026"}}) {
        SCOPED_TRACE(c.text);
        // In "012345€89A" the euro takes bytes 6 to 8, so seven bytes would end inside it and only
        // six are kept.
        EXPECT_EQ(boundedText(c.text, 10), c.shown);
    }
    // 1 MiB cut to the default limit kShownTextBytes, exactly.
    const std::string megabyte(1 << 20, 'x');
    const std::string shown = boundedText(megabyte);
    EXPECT_EQ(shown.size(), kShownTextBytes);
    EXPECT_TRUE(shown.ends_with("\u2026"));
}

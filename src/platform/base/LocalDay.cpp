#include "platform/base/LocalDay.h"

#include <ctime>

namespace parlane::platform {

TimePoint startOfLocalDay(TimePoint time)
{
    return startOfLocalDay(time, 0);
}

TimePoint startOfLocalDay(TimePoint time, int addingDays)
{
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm{};
    localtime_r(&t, &tm);
    // Noon of the wanted day first: it always exists, and mktime normalises the date there.
    tm.tm_mday += addingDays;
    tm.tm_hour = 12;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    mktime(&tm);
    int wantedDay = tm.tm_mday;
    tm.tm_hour = 0;
    tm.tm_isdst = -1;
    std::time_t midnight = mktime(&tm);
    // In a zone that skips midnight, mktime may land on the evening before; step into the day itself.
    std::tm check{};
    localtime_r(&midnight, &check);
    for (int i = 0; i < 4 && check.tm_mday != wantedDay; ++i) {
        midnight += 1800;
        localtime_r(&midnight, &check);
    }
    return std::chrono::system_clock::from_time_t(midnight);
}

} // namespace parlane::platform

#pragma once
// The History screen's date, time and duration texts, shared with the take pane and the dictionary's crumb.
// The two formatters are made once per default locale and shared: every history row formats its date twice.

#include "platform/base/LocalDay.h"

#include <memory>
#include <string>

namespace parlane {

class HistoryFormatter {
public:
    enum class Kind { date, time, mediumDate };
    explicit HistoryFormatter(Kind kind);
    ~HistoryFormatter();

    // The text of `time` in the local time zone.
    std::string string(platform::TimePoint time);

private:
    struct Format;
    void makeForDefaultLocale();

    Kind kind_;
    std::string localeName_;
    std::unique_ptr<Format> format_;
};

// Day, abbreviated month and four-digit year as the default locale orders them ("5 Mar 2025" in en_GB).
HistoryFormatter& historyDateFormatter();
// The default locale's short time ("14:07" in en_GB).
HistoryFormatter& historyTimeFormatter();
// The default locale's medium date without a time of day ("Mar 5, 2025" in en_US).
HistoryFormatter& mediumDateFormatter();

// "m:ss" of the whole seconds (cut towards zero); "0:00" for a value that is negative, not finite or too large.
std::string formatDuration(double seconds);

} // namespace parlane

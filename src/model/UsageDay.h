#pragma once
// The usage figures of one calendar day: seconds dictated, words delivered, takes made.
// Two rows may share a day; the start-up reconciliation merges them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

class UsageDay : public platform::PersistentModel {
public:
    UsageDay(platform::TimePoint dayStart, double seconds, std::int64_t words, std::int64_t takes);

    static const platform::Entity& entity();

    const platform::TimePoint& dayStart() const { return dayStart_; }
    void setDayStart(platform::TimePoint value) { write(dayStart_, std::move(value)); }
    double seconds() const { return seconds_; }
    void setSeconds(double value) { write(seconds_, value); }
    std::int64_t words() const { return words_; }
    void setWords(std::int64_t value) { write(words_, value); }
    std::int64_t takes() const { return takes_; }
    void setTakes(std::int64_t value) { write(takes_, value); }

private:
    UsageDay() = default;   // blank, as the store loads a row

    platform::TimePoint dayStart_;
    double seconds_{};
    std::int64_t words_{};
    std::int64_t takes_{};
};

} // namespace parlane

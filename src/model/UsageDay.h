#pragma once
// The usage figures of one calendar day: seconds dictated, words delivered, takes made.
// Two rows may share a day; the start-up reconciliation merges them.

#include <cstdint>

#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

// One day's figures as a plain value (the ledger's `Tally`).
struct UsageTally {
    platform::TimePoint dayStart;
    double seconds = 0;
    std::int64_t words = 0;
    std::int64_t takes = 0;

    friend bool operator==(const UsageTally&, const UsageTally&) = default;
};

class UsageDay : public platform::PersistentModel {
public:
    UsageDay(platform::TimePoint dayStart, double seconds, std::int64_t words, std::int64_t takes);

    static const platform::Entity& entity();

    // Sets seconds, words and takes to the tally's figures as they are; dayStart stays.
    void update(const UsageTally& tally);

    const platform::TimePoint& dayStart() const { return dayStart_; }
    void setDayStart(platform::TimePoint value) { write(dayStart_, std::move(value)); }
    double seconds() const { return seconds_; }
    void setSeconds(double value) { write(seconds_, value); }
    std::int64_t words() const { return words_; }
    void setWords(std::int64_t value) { write(words_, value); }
    std::int64_t takes() const { return takes_; }
    void setTakes(std::int64_t value) { write(takes_, value); }

private:
    UsageDay() = default; // blank, as the store loads a row

    platform::TimePoint dayStart_;
    double seconds_{};
    std::int64_t words_{};
    std::int64_t takes_{};
};

} // namespace parlane

/*
 * The stored row of one day's usage figures; update copies a tally's three figures through the
 * setters, which go through write.
 */
#include "model/UsageDay.h"

namespace parlane {

UsageDay::UsageDay(platform::TimePoint dayStart, double seconds, std::int64_t words, std::int64_t takes)
    : dayStart_(dayStart), seconds_(seconds), words_(words), takes_(takes)
{
}

void UsageDay::update(const UsageTally& tally)
{
    setSeconds(tally.seconds);
    setWords(tally.words);
    setTakes(tally.takes);
}

const platform::Entity& UsageDay::entity()
{
    // Built once on first use; the factory creates rows with the private blank constructor for the
    // store to fill, and dayStart is indexed for the per-day lookups.
    static const platform::Entity entity =
        platform::EntityBuilder<UsageDay>("UsageDay", [] { return std::shared_ptr<UsageDay>(new UsageDay); })
            .field("dayStart", &UsageDay::dayStart_)
            .index("dayStart")
            .field("seconds", &UsageDay::seconds_)
            .field("words", &UsageDay::words_)
            .field("takes", &UsageDay::takes_)
            .build();
    return entity;
}

} // namespace parlane

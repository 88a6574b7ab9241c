/*
 * Pins the small vocabulary around polish prefix caching. It covers the raw text form of a cache
 * outcome, which parts of a cache key count for equality, the keyed single-slot holder for a
 * prewarmed session, and the length-based cap and time budget.
 */
#include "polish/PolishLimits.h"
#include "polish/PolishPrefixCache.h"
#include "polish/PrewarmedSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace parlane {
namespace {

TEST(PolishPrefixCacheOutcome, RawValuesAreExact)
{
    EXPECT_EQ(fromRaw<PolishPrefixCache::Outcome>("off"), PolishPrefixCache::Outcome::off);
    EXPECT_EQ(toRaw(PolishPrefixCache::Outcome::hit), "hit");
    // Parsing a raw value is exact: a different case, an empty string, or a prefix of a valid
    // value all fail.
    for (const char* text : {"Hit", "FILL", "", "of"})
        EXPECT_FALSE(fromRaw<PolishPrefixCache::Outcome>(text)) << text;
}

TEST(PolishPrefixCacheKey, EveryPartOfTheSurfaceCounts)
{
    const PolishPrefixCache::Key key{"m", {"system", {{"a", "A."}}}, ExampleLanguage::english};
    auto other = key;
    EXPECT_EQ(key, other);
    // Changing one example's polished text, the language, or the number of examples each makes the
    // keys unequal.
    other.surface.examples[0].polished = "A!";
    EXPECT_NE(key, other);
    other = key;
    other.language = ExampleLanguage::portuguese;
    EXPECT_NE(key, other);
    other = key;
    other.surface.examples.push_back({"b", "B."});
    EXPECT_NE(key, other);
}

TEST(PrewarmedSlot, TakeAlwaysEmptiesAndOnlyMatchingKeyReturns)
{
    PrewarmedSlot<std::shared_ptr<int>, std::string> slot;
    EXPECT_FALSE(slot.take("a"));
    auto session = std::make_shared<int>(1);
    slot.store(session, "a");
    // A take with the wrong key still empties the slot and releases the stored session, so a later
    // take with the right key finds nothing.
    EXPECT_FALSE(slot.take("b"));
    EXPECT_FALSE(slot.held());
    EXPECT_EQ(session.use_count(), 1) << "a session for another key is dropped";
    EXPECT_FALSE(slot.take("a"));

    slot.store(session, "a");
    slot.store(std::make_shared<int>(2), "a");
    EXPECT_EQ(session.use_count(), 1) << "storing releases the pair held before";
    EXPECT_EQ(**slot.take("a"), 2);
}

TEST(PolishLimits, CapAndBudget)
{
    struct Case {
        size_t characters;
        PolishLimits expected;
    };
    // Up to 384 characters the cap stays 384 with a budget of 30. At 1200 the cap equals the
    // length and the budget is 60. Larger inputs grow both; 5000 characters give a budget of 240.
    for (const auto& c : {Case{0, {384, 30}}, Case{384, {384, 30}}, Case{1200, {1200, 60}}, Case{1201, {1203, 60.15}},
                          Case{5000, {5001, 240}}}) {
        const auto limits = polishLimits(std::string(c.characters, 'a'));
        EXPECT_EQ(limits.cap, c.expected.cap) << c.characters;
        EXPECT_DOUBLE_EQ(limits.budget, c.expected.budget) << c.characters;
    }
    // Characters are user-perceived: an emoji with a skin tone is one.
    EXPECT_EQ(polishLimits(std::string(1200, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").cap, 1203);
}

} // namespace
} // namespace parlane

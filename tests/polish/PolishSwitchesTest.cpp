/*
 * Checks how PolishSwitches settles each polish flag from an environment variable and a stored
 * user default. checkRows builds one temporary defaults file and one PolishSwitches over it. For
 * every row it sets or clears the variable through a scoped guard and sets or removes the stored
 * key, then reads the flag through the member pointer. The same switches object serves all rows,
 * so the rows pass only if each read looks at the current environment and defaults.
 */
#include "polish/PolishSwitches.h"

#include "platform/defaults/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace parlane {
namespace {

struct SwitchUnderTest {
    const char* environmentVariable;
    const char* defaultsKey;
    // A member pointer, so one helper drives every flag.
    bool (PolishSwitches::*read)() const;
};

struct Row {
    const char* environment; // nullptr: unset
    // Empty means the key is removed before the read.
    std::optional<platform::DefaultsValue> stored;
    bool expected;
};

void checkRows(const SwitchUnderTest& feature, const std::vector<Row>& rows)
{
    testing::TempDir folder;
    platform::UserDefaults defaults("quorvale.Parlane", folder / "defaults.plist");
    const PolishSwitches switches(defaults);
    for (const auto& row : rows) {
        testing::ScopedEnv env(feature.environmentVariable, row.environment);
        if (row.stored)
            defaults.set(feature.defaultsKey, *row.stored);
        else
            defaults.remove(feature.defaultsKey);
        EXPECT_EQ((switches.*feature.read)(), row.expected)
            << feature.environmentVariable << "=" << (row.environment ? row.environment : "(unset)");
    }
}

TEST(PolishSwitches, PrefixCacheAndSpeculativeReadEnvironmentThenDefaultsThenOn)
{
    // Any value in the environment decides, even against a stored value: only "1" and "yes" turn
    // the flag on, so "true" and an empty value turn it off. With the variable unset, only a
    // stored boolean false turns it off, and a stored string or number leaves it on.
    const std::vector<Row> rows{
        {"1", false, true},       {"0", true, false}, {"true", false, false},
        {"yes", true, true},      {"", false, false}, {nullptr, std::nullopt, true},
        {nullptr, "false", true}, {nullptr, 0, true}, {nullptr, false, false},
    };
    checkRows({"PARLANE_POLISH_PREFIX_CACHE", "polishPrefixCache", &PolishSwitches::isPrefixCacheEnabled}, rows);
    checkRows({"PARLANE_POLISH_SPECULATIVE", "polishSpeculativeDecoding",
               &PolishSwitches::isSpeculativeDecodingEnabled},
              rows);
}

TEST(PolishSwitches, TimingLogIsOnlyTurnedOnByTheEnvironment)
{
    // Here the environment does not override the stored value: "1" turns the flag on over a stored
    // false, but "0" leaves a stored true in force. Unset with nothing stored is off, and a stored
    // "YES" string counts as on.
    checkRows({"PARLANE_POLISH_TIMING", "polishTiming", &PolishSwitches::isTimingLogEnabled},
              {
                  {"0", true, true},
                  {"1", false, true},
                  {nullptr, std::nullopt, false},
                  {"0", std::nullopt, false},
                  {nullptr, "YES", true},
              });
}

} // namespace
} // namespace parlane

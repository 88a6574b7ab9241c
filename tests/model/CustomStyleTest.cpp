/*
 * Checks a stored custom style record and the Style it turns into: a record made from scratch, the
 * allowance list and its fallbacks, origin, sample and engine parsing, and records made from an
 * existing style. styleRow gives a bare record whose id and forkedFrom are the only fields set.
 * Those two decide whether it overrides a built-in, where its sample comes from and which
 * allowances apply when none are stored.
 */
#include "model/CustomStyle.h"

#include <gtest/gtest.h>

#include <regex>

using namespace parlane;
using A = StyleAllowance;

namespace {

// Name "Row" and a default creation time; forkedFrom is nullopt unless given.
std::shared_ptr<CustomStyle> styleRow(std::string id, std::optional<std::string> forkedFrom = std::nullopt)
{
    auto record = std::make_shared<CustomStyle>(std::move(id), "Row", platform::TimePoint{});
    record->setForkedFrom(std::move(forkedFrom));
    return record;
}

} // namespace

TEST(CustomStyle, NewStyleFromScratch)
{
    const auto record = CustomStyle::create("New style");
    // A fresh id is uppercase hex in 8-4-4-4-12 groups, and a second create gives a different one.
    EXPECT_TRUE(
        std::regex_match(record->id(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_NE(CustomStyle::create("x")->id(), record->id());
    // A new record starts from a fixed instruction template; the size check pins it byte for byte.
    EXPECT_EQ(record->instructions(), "Rewrite as \xE2\x80\xA6\nOne rule per line.\n");
    EXPECT_EQ(record->instructions().size(), 34u);
    EXPECT_EQ(record->allowancesRaw(), std::vector<std::string>{});
    EXPECT_EQ(record->normalizeBeforePolish(), false);
    EXPECT_FALSE(record->forkedFrom());
    EXPECT_FALSE(record->engineRaw());
    EXPECT_FALSE(record->sampleTranscript());
    // createdAt is taken at creation, so it lies within a minute of now.
    EXPECT_LE(std::chrono::system_clock::now() - record->createdAt(), std::chrono::minutes(1));

    // A new style is custom, with an empty intent, no sample or engine, and a profile whose
    // overlay is the instructions; the empty stored allowance list gives no allowances.
    const Style style = record->style();
    EXPECT_EQ(style.origin, StyleOrigin::custom);
    EXPECT_EQ(style.displayName, "New style");
    EXPECT_EQ(style.intent, "");
    EXPECT_FALSE(style.sample);
    EXPECT_FALSE(style.engine);
    EXPECT_FALSE(style.normalizesBeforePolish);
    ASSERT_TRUE(style.promptProfile);
    EXPECT_EQ(style.promptProfile->id, style.id);
    EXPECT_EQ(style.promptProfile->overlay, record->instructions());
    EXPECT_TRUE(style.promptProfile->examples.empty());
    EXPECT_TRUE(style.promptProfile->allowances.empty());
}

TEST(CustomStyle, AllowanceFallback)
{
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> raw;
        std::optional<std::string> forkedFrom;
        std::vector<A> want;
    };
    // Absent raw allowances fall back to those of the built-in named by forkedFrom, or to
    // paragraphBreaks alone with no fork or an unknown one; a stored empty list wins over any
    // fork. Names match case-sensitively, so "Translate" and "bogus" are dropped while the
    // repeated "translate" is kept twice, in order.
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt, {A::paragraphBreaks}},
        {"absent, forked from email", std::nullopt, "email", {A::greetingSignOff, A::paragraphBreaks, A::bulletLists}},
        {"absent, forked from verbatim", std::nullopt, "verbatim", {}},
        {"absent, forked from unknown", std::nullopt, "gone", {A::paragraphBreaks}},
        {"stored empty wins", std::vector<std::string>{}, "email", {}},
        {"unknown names dropped, repeats kept",
         std::vector<std::string>{"translate", "Translate", "bogus", "fewerWords", "translate"},
         std::nullopt,
         {A::translate, A::fewerWords, A::translate}},
    };
    for (const auto& c : cases) {
        auto record = styleRow("id", c.forkedFrom);
        record->setAllowancesRaw(c.raw);
        EXPECT_EQ(record->allowances(), c.want) << c.what;
        // The style's profile carries the same list as the record.
        EXPECT_EQ(record->style().promptProfile->allowances, c.want) << c.what;
    }

    auto record = styleRow("id");
    record->setAllowances({});
    EXPECT_EQ(record->allowancesRaw(), std::vector<std::string>{});
    // Allowances are stored as their raw names, in the order given.
    record->setAllowances({A::translate, A::greetingSignOff});
    EXPECT_EQ(record->allowancesRaw(), (std::vector<std::string>{"translate", "greetingSignOff"}));
}

TEST(CustomStyle, OriginSampleAndEngine)
{
    // An id equal to a built-in's overrides it and takes the bundled origin, but the id alone
    // brings no sample; setting forkedFrom does.
    auto message = styleRow("message");
    EXPECT_TRUE(message->overridesBuiltIn());
    EXPECT_EQ(message->style().origin, StyleOrigin::bundled);
    EXPECT_FALSE(message->style().sample);
    message->setForkedFrom("message");
    EXPECT_EQ(message->style().sample, Style::message().sample);

    auto verbatim = styleRow("verbatim");
    EXPECT_TRUE(verbatim->overridesBuiltIn());
    EXPECT_EQ(verbatim->style().origin, StyleOrigin::bundled);
    // Even an override of verbatim has a prompt profile.
    EXPECT_TRUE(verbatim->style().promptProfile);

    // "Magic" differs from "magic" only in case and does not override; the record is custom, and
    // its sample comes from the built-in it forked from.
    auto own = styleRow("Magic", "plain");
    EXPECT_FALSE(own->overridesBuiltIn());
    EXPECT_EQ(own->style().origin, StyleOrigin::custom);
    EXPECT_EQ(own->style().sample, Style::plain().sample);

    // Each of these fails to parse and leaves the engine unset: an empty model after the colon, an
    // unknown provider, the wrong case, and the empty string.
    for (const char* raw : {"local:", "remote:x", "Apple", ""}) {
        own->setEngineRaw(raw);
        EXPECT_FALSE(own->style().engine) << raw;
    }
    // "local:" followed by a model name parses to the local provider with that model.
    own->setEngineRaw("local:qwen3-4b-q4km");
    EXPECT_EQ(own->style().engine, (StyleEngine{PolishProvider::local, "qwen3-4b-q4km"}));
    own->setNormalizeBeforePolish(true);
    EXPECT_TRUE(own->style().normalizesBeforePolish);
}

TEST(CustomStyle, ReworkOfAStyle)
{
    // A record made from a style takes the style's id as both id and forkedFrom, so it overrides
    // that style, and copies name, intent, overlay and allowance names.
    const auto magic = CustomStyle::create(Style::magic());
    EXPECT_EQ(magic->id(), "magic");
    EXPECT_EQ(magic->forkedFrom(), "magic");
    EXPECT_EQ(magic->name(), "Magic");
    EXPECT_EQ(magic->summary(), Style::magic().intent);
    EXPECT_EQ(magic->instructions(), Style::magic().promptProfile->overlay);
    EXPECT_EQ(magic->allowancesRaw(),
              (std::vector<std::string>{"greetingSignOff", "paragraphBreaks", "bulletLists", "fewerWords"}));
    EXPECT_EQ(magic->normalizeBeforePolish(), false);
    EXPECT_FALSE(magic->sampleTranscript());
    // Examples are not copied; the sample comes back through forkedFrom.
    const Style style = magic->style();
    EXPECT_TRUE(style.promptProfile->examples.empty());
    EXPECT_EQ(style.sample, Style::magic().sample);
    EXPECT_EQ(style.origin, StyleOrigin::bundled);

    // verbatim has no overlay and no allowances, so both come over empty.
    const auto verbatim = CustomStyle::create(Style::verbatim());
    EXPECT_EQ(verbatim->instructions(), "");
    EXPECT_EQ(verbatim->allowancesRaw(), std::vector<std::string>{});
    EXPECT_EQ(verbatim->forkedFrom(), "verbatim");

    // An engine with a model is stored as provider, colon and model; the other engine kind is
    // stored as a single word with no model part.
    Style withEngine = Style::email();
    withEngine.engine = StyleEngine{PolishProvider::local, "m"};
    EXPECT_EQ(CustomStyle::create(withEngine)->engineRaw(), "local:m");
    withEngine.engine = StyleEngine::apple;
    EXPECT_EQ(CustomStyle::create(withEngine)->engineRaw(), "apple");
}

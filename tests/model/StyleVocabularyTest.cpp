/*
 * Tests the fixed vocabulary around Styles: the built-in list and lookup, each built-in's
 * allowances, Style equality, the colon-joined text form of StyleEngine, exact raw-text conversion
 * for enums, and how nextStyleID moves through a list. Most tests are tables of input and expected
 * value checked in a loop, with the input streamed into the failure message so a failing row can
 * be identified.
 */
#include "StyleIds.h"
#include "model/PolishFallbackReason.h"
#include "model/STTProvider.h"
#include "model/Style.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace parlane;

namespace {

using parlane::testing::ids;

} // namespace

TEST(BuiltInStyles, ListsLookupAndDefault)
{
    EXPECT_EQ(ids(Style::builtIns()), (std::vector<std::string>{"magic", "message", "plain", "email", "verbatim"}));
    // polishable is builtIns without verbatim, in the same order.
    EXPECT_EQ(ids(Style::polishable()), (std::vector<std::string>{"magic", "message", "plain", "email"}));

    EXPECT_EQ(Style::builtIn(StyleID("verbatim")), Style::verbatim());
    EXPECT_EQ(Style::builtIn(StyleID("plain")), Style::plain());
    // Lookup is exact: a capitalised id, an unknown id and the empty id all find nothing.
    EXPECT_FALSE(Style::builtIn(StyleID("Magic")));
    EXPECT_FALSE(Style::builtIn(StyleID("note")));
    EXPECT_FALSE(Style::builtIn(StyleID("")));

    EXPECT_EQ(Style::defaultStyle(), Style::magic());
}

TEST(BuiltInStyles, Allowances)
{
    using A = StyleAllowance;
    EXPECT_EQ(Style::magic().promptProfile->allowances,
              (std::vector<A>{A::greetingSignOff, A::paragraphBreaks, A::bulletLists, A::fewerWords}));
    EXPECT_EQ(Style::message().promptProfile->allowances, (std::vector<A>{A::fewerWords}));
    EXPECT_EQ(Style::plain().promptProfile->allowances, (std::vector<A>{A::paragraphBreaks, A::bulletLists}));
    EXPECT_EQ(Style::email().promptProfile->allowances,
              (std::vector<A>{A::greetingSignOff, A::paragraphBreaks, A::bulletLists}));

    // allCases yields every allowance, so verbatim is checked against each one and allows none.
    for (A allowance : allCases<A>()) {
        EXPECT_FALSE(Style::verbatim().allows(allowance));
    }
    EXPECT_TRUE(Style::magic().allows(A::fewerWords));
    EXPECT_FALSE(Style::magic().allows(A::translate));
}

TEST(Style, EqualityCoversEveryField)
{
    // Equality reaches into the sample: adding one character to its polished text makes the Styles
    // differ, as does setting an engine.
    Style other = Style::message();
    EXPECT_EQ(other, Style::message());
    other.sample->polished += ".";
    EXPECT_NE(other, Style::message());

    other = Style::message();
    other.engine = StyleEngine::apple;
    EXPECT_NE(other, Style::message());
}

TEST(StyleEngine, ParsesStoredForm)
{
    struct Case {
        const char* raw;
        std::optional<StyleEngine> want;
    };
    const StyleEngine apple = StyleEngine::apple;
    // The text before the first colon names the provider, matched case-sensitively; the rest,
    // colons included, is the id. apple ignores any suffix. local needs a non-empty id, so "local"
    // and "local:" fail. An unknown provider gives no engine.
    const std::vector<Case> cases{
        {"apple", apple},
        {"apple:x", apple},
        {"local:qwen3-4b-q4km", StyleEngine{PolishProvider::local, "qwen3-4b-q4km"}},
        {"local:qwen3:q4", StyleEngine{PolishProvider::local, "qwen3:q4"}},
        {"local", std::nullopt},
        {"local:", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {"::", std::nullopt},
        {"Apple", std::nullopt},
        {"LOCAL:x", std::nullopt},
        {"remote:x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StyleEngine::fromRaw(c.raw), c.want) << '"' << c.raw << '"';
    }
}

TEST(StyleEngine, RawFormRoundTripsAndHashes)
{
    const StyleEngine local{PolishProvider::local, "qwen3:q4"};
    // toRaw joins provider and id with one colon, and parsing that text gives back an equal
    // engine; apple writes its name alone.
    EXPECT_EQ(local.toRaw(), "local:qwen3:q4");
    EXPECT_EQ(StyleEngine::fromRaw(local.toRaw()), local);
    EXPECT_EQ(StyleEngine::apple.toRaw(), "apple");
    // engineRaw turns no engine into no text.
    EXPECT_EQ(engineRaw(std::nullopt), std::nullopt);
    EXPECT_EQ(engineRaw(StyleEngine::apple), "apple");

    // A local engine without an id writes a form that reads back as no engine.
    const StyleEngine noID{PolishProvider::local, std::nullopt};
    EXPECT_EQ(noID.toRaw(), "local:");
    EXPECT_FALSE(StyleEngine::fromRaw(noID.toRaw()));

    // A missing id and an empty id are distinct engines. The set keeps four entries because the
    // repeated local collapses while noID and emptyID stay apart.
    const StyleEngine emptyID{PolishProvider::local, ""};
    EXPECT_NE(noID, emptyID);
    std::unordered_set<StyleEngine> set{StyleEngine::apple, local, noID, emptyID, local};
    EXPECT_EQ(set.size(), 4u);
}

TEST(RawEnums, ExactTextsOnly)
{
    // Raw texts must match a case name exactly; a change in capitalisation or an empty text parses
    // to nothing.
    EXPECT_EQ(fromRaw<StyleOrigin>("bundled"), StyleOrigin::bundled);
    EXPECT_FALSE(fromRaw<StyleOrigin>("Bundled"));
    EXPECT_EQ(fromRaw<StyleAllowance>("greetingSignOff"), StyleAllowance::greetingSignOff);
    EXPECT_FALSE(fromRaw<StyleAllowance>("GreetingSignOff"));
    EXPECT_FALSE(fromRaw<StyleAllowance>(""));
    EXPECT_EQ(fromRaw<PolishProvider>("apple"), PolishProvider::apple);
    EXPECT_FALSE(fromRaw<PolishProvider>("Local"));
    EXPECT_EQ(fromRaw<STTProvider>("local"), STTProvider::local);

    // The reason texts must line up one to one with allCases order. The size check fails first if
    // a case is added or removed.
    const std::vector<std::string> reasons{"emptyOutput",      "promptLeak",     "vocabOverlap", "wrongLanguage",
                                           "answeredInstead",  "abandonedInput", "lengthFloor",  "incompleteStream",
                                           "truncated",        "timedOut",       "cancelled",    "overflow",
                                           "engineUnavailable"};
    const auto all = allCases<PolishFallbackReason>();
    ASSERT_EQ(all.size(), reasons.size());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        EXPECT_EQ(toRaw(all[i]), reasons[i]);
        EXPECT_EQ(fromRaw<PolishFallbackReason>(reasons[i]), all[i]);
    }
    EXPECT_FALSE(fromRaw<PolishFallbackReason>("EmptyOutput"));

    const auto allowances = allCases<StyleAllowance>();
    EXPECT_EQ(toRaw(allowances.front()), "greetingSignOff");
    EXPECT_EQ(toRaw(allowances.back()), "translate");
}

TEST(NextStyleID, CyclesThroughTheList)
{
    // Cases: after email comes verbatim, and verbatim wraps to magic. With no current id the
    // result is message, the entry after the magic fallback. An id not in the list gives magic
    // itself. A single-entry list returns that entry. An empty list gives back the current id, or
    // nothing when there is none.
    const std::vector<StyleID> roster{StyleID("magic"), StyleID("message"), StyleID("plain"), StyleID("email"),
                                      StyleID("verbatim")};
    const StyleID magic("magic");
    struct Case {
        std::vector<StyleID> list;
        std::optional<StyleID> current;
        std::optional<StyleID> want;
    };
    const std::vector<Case> cases{
        {roster, StyleID("email"), StyleID("verbatim")},
        {roster, StyleID("verbatim"), StyleID("magic")},
        {roster, std::nullopt, StyleID("message")},
        {roster, StyleID("gone"), StyleID("magic")},
        {{StyleID("plain")}, StyleID("plain"), StyleID("plain")},
        {{}, std::nullopt, std::nullopt},
        {{}, StyleID("email"), StyleID("email")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextStyleID(c.list, magic, c.current), c.want)
            << (c.current ? c.current->rawValue : "(none)") << " in " << c.list.size();
    }
}

/*
 * Tests StyleRoster, which builds the ordered roster from three sources: the five shipped Styles,
 * CustomStyle records and the list of deleted ids kept in UserPreferences. It also resolves ids
 * with fallbacks, picks unique copy names and saves drafts as records. The fixture gives each test
 * a fresh in-memory container. Its hide helper writes the deleted list into the preferences
 * record. The tests then insert rows through the same main context and read the roster back.
 */
#include "StyleIds.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"

#include "platform/store/ModelContainer.h"

#include <gtest/gtest.h>

using namespace parlane;
using platform::TimePoint;

namespace {

using parlane::testing::ids;

// Builds a CustomStyle with the given id and name, created the given number of seconds after the
// epoch; those seconds decide the oldest-first order of own Styles.
std::shared_ptr<CustomStyle> row(std::string id, std::string name, int second = 0)
{
    return std::make_shared<CustomStyle>(std::move(id), std::move(name), TimePoint{std::chrono::seconds(second)});
}

class StyleRosterTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so store must come before context, which refers
    // into it.
    std::unique_ptr<platform::ModelContainer> store = platform::ModelContainer::inMemory(recordSchema());
    platform::ModelContext& context = store->mainContext();

    void hide(std::vector<std::string> hidden)
    {
        // Reuses the existing preferences record when one exists, so repeated calls replace the
        // list in that one record; hide({}) clears it.
        auto prefs = fetchPreferences(context);
        if (!prefs) {
            prefs = std::make_shared<UserPreferences>();
            context.insert(prefs);
        }
        prefs->setDeletedStyles(std::move(hidden));
    }
};

} // namespace

TEST_F(StyleRosterTest, MergesShippedOverriddenHiddenAndOwnStyles)
{
    // With no records, the roster is the five shipped Styles in order, with verbatim last.
    EXPECT_EQ(ids(StyleRoster::styles(context)),
              (std::vector<std::string>{"magic", "message", "plain", "email", "verbatim"}));
    // Hiding verbatim has no effect, and the unknown id is ignored, so only message drops out.
    hide({"message", "verbatim", "unknown"});
    EXPECT_EQ(ids(StyleRoster::styles(context)), (std::vector<std::string>{"magic", "plain", "email", "verbatim"}));
    hide({});

    // Own Styles oldest first, whatever the insertion order; overrides in place.
    context.insert(row("B", "Later", 20));
    // A (10 s) sorts before B (20 s) although B was inserted first. Both go between email and
    // verbatim. The "plain" row overrides plain in its own slot, taking the row's name but keeping
    // origin bundled, while the "verbatim" row is ignored, so the last entry still equals
    // Style::verbatim().
    context.insert(row("A", "Earlier", 10));
    context.insert(row("plain", "My note", 5));
    context.insert(row("verbatim", "Never shown", 1));
    const auto roster = StyleRoster::styles(context);
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"magic", "message", "plain", "email", "A", "B", "verbatim"}));
    EXPECT_EQ(roster[2].displayName, "My note");
    EXPECT_EQ(roster[2].origin, StyleOrigin::bundled);
    EXPECT_EQ(roster.back(), Style::verbatim());
    // cycleList has the same seven entries as the roster here.
    EXPECT_EQ(StyleRoster::cycleList(context).size(), 7u);

    // Hiding a shipped id also hides the row that overrides it.
    hide({"plain"});
    EXPECT_EQ(ids(StyleRoster::styles(context)),
              (std::vector<std::string>{"magic", "message", "email", "A", "B", "verbatim"}));
}

TEST_F(StyleRosterTest, LaterOverrideReplacesEarlier)
{
    // In this overload, taking rows and a hidden list, the row at 2 seconds, which is both later
    // in time and later in the list, fills email's slot at index 3. The size stays 5 because
    // overrides replace a slot rather than add one.
    const auto roster = StyleRoster::styles({row("email", "First", 1), row("email", "Second", 2)}, {});
    EXPECT_EQ(roster[3].displayName, "Second");
    EXPECT_EQ(roster.size(), 5u);
}

TEST_F(StyleRosterTest, ResolveFallsBack)
{
    context.insert(row("OWN", "Own", 1));
    EXPECT_EQ(StyleRoster::resolve(StyleID("OWN"), context).displayName, "Own");
    // An id with no Style resolves to magic.
    EXPECT_EQ(StyleRoster::resolve(StyleID("deleted"), context).id, StyleID("magic"));

    // With magic and message hidden, even a direct request for message resolves to the first
    // visible Style, plain.
    hide({"magic", "message"});
    EXPECT_EQ(StyleRoster::resolve(StyleID("message"), context).id, StyleID("plain"));
    // With all four polishable shipped Styles hidden, the own Style OWN comes ahead of verbatim.
    hide({"magic", "message", "plain", "email"});
    EXPECT_EQ(StyleRoster::resolve(StyleID("magic"), context).id, StyleID("OWN"));

    // An empty list gives verbatim. In the last case magic is picked over plain, which is listed
    // before it, so the pick is not simply the first entry.
    EXPECT_EQ(StyleRoster::fallbackStyleID({}), StyleID("verbatim"));
    EXPECT_EQ(StyleRoster::fallbackStyleID({Style::verbatim()}), StyleID("verbatim"));
    EXPECT_EQ(StyleRoster::fallbackStyleID({Style::plain(), Style::magic()}), StyleID("magic"));
}

TEST_F(StyleRosterTest, ResolveWithOnlyVerbatimLeft)
{
    hide({"magic", "message", "plain", "email"});
    // With only verbatim visible, the whole resolved Style equals Style::verbatim().
    EXPECT_EQ(StyleRoster::resolve(StyleID("magic"), context), Style::verbatim());
}

TEST_F(StyleRosterTest, UniqueStyleName)
{
    // Names are compared case-sensitively: "Magic" and "Verbatim" are taken by shipped Styles,
    // while "magic" is free. Copies are numbered from 2 once "Magic copy" is taken.
    EXPECT_EQ(StyleRoster::uniqueStyleName("Magic", context), "Magic copy");
    EXPECT_EQ(StyleRoster::uniqueStyleName("Verbatim", context), "Verbatim copy");
    EXPECT_EQ(StyleRoster::uniqueStyleName("magic", context), "magic");
    EXPECT_EQ(StyleRoster::uniqueStyleName("New style", context), "New style");
    context.insert(row("X", "Magic copy", 1));
    EXPECT_EQ(StyleRoster::uniqueStyleName("Magic", context), "Magic copy 2");
    context.insert(row("Y", "Magic copy 2", 2));
    EXPECT_EQ(StyleRoster::uniqueStyleName("Magic", context), "Magic copy 3");
    // A hidden Style's name is free again.
    hide({"email"});
    EXPECT_EQ(StyleRoster::uniqueStyleName("Email", context), "Email");
}

TEST_F(StyleRosterTest, SavingAnEditOfAShippedStyle)
{
    // Saving an edited shipped Style writes a CustomStyle row with that Style's id and forkedFrom,
    // while the returned Style stays bundled. Allowances are stored as raw texts in enum order
    // (greetingSignOff before translate), and the engine is stored as "provider:id". The save is
    // committed, so no changes are left pending.
    StyleDraft draft = StyleDraft::from(Style::magic(), "my sample");
    draft.instructions = "Be brief.";
    draft.allowances = {StyleAllowance::translate, StyleAllowance::greetingSignOff};
    draft.engine = StyleEngine{PolishProvider::local, "qwen3-4b-q4km"};

    const auto saved = StyleRoster::saveCustomStyle(draft, Style::magic(), context);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, StyleID("magic"));
    EXPECT_EQ(saved->origin, StyleOrigin::bundled);
    EXPECT_EQ(saved->promptProfile->overlay, "Be brief.");
    EXPECT_FALSE(context.hasChanges());

    auto rows = StyleRoster::fetchCustomStyles(context);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->id(), "magic");
    EXPECT_EQ(rows[0]->forkedFrom(), "magic");
    EXPECT_EQ(rows[0]->allowancesRaw(), (std::vector<std::string>{"greetingSignOff", "translate"}));
    EXPECT_EQ(rows[0]->engineRaw(), "local:qwen3-4b-q4km");
    EXPECT_EQ(rows[0]->sampleTranscript(), "my sample");

    // The next save updates the same record.
    StyleDraft again = StyleDraft::from(*saved, "");
    again.name = "Magic 2";
    again.engine.reset();
    ASSERT_TRUE(StyleRoster::saveCustomStyle(again, *saved, context));
    rows = StyleRoster::fetchCustomStyles(context);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Magic 2");
    EXPECT_FALSE(rows[0]->engineRaw());
    EXPECT_EQ(rows[0]->sampleTranscript(), "");
    EXPECT_EQ(StyleRoster::styles(context)[0].displayName, "Magic 2");
}

TEST_F(StyleRosterTest, SavesThatWriteNothing)
{
    // Three edits save nothing: any edit to verbatim, a blank name even when the summary has
    // changed, and a change to the sample alone.
    StyleDraft verbatim = StyleDraft::from(Style::verbatim(), "");
    verbatim.name = "Mine";
    EXPECT_FALSE(StyleRoster::saveCustomStyle(verbatim, Style::verbatim(), context));

    StyleDraft blank = StyleDraft::from(Style::email(), "");
    blank.name = "   ";
    blank.summary = "changed";
    EXPECT_FALSE(StyleRoster::saveCustomStyle(blank, Style::email(), context));

    EXPECT_FALSE(StyleRoster::saveCustomStyle(StyleDraft::from(Style::email(), "new sample"), Style::email(), context));

    // A user's Style whose record is gone is not made again.
    const auto own = CustomStyle::create("Own");
    StyleDraft edit = StyleDraft::from(own->style(), "");
    edit.summary = "changed";
    EXPECT_FALSE(StyleRoster::saveCustomStyle(edit, own->style(), context));

    // None of the four refused saves left a row or a pending change.
    EXPECT_TRUE(StyleRoster::fetchCustomStyles(context).empty());
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(StyleRosterTest, FailedSaveKeepsTheEditPending)
{
    const auto own = CustomStyle::create("Own");
    context.insert(own);
    context.save();
    StyleDraft edit = StyleDraft::from(own->style(), "");
    edit.summary = "changed";
    // The next save fails, yet saveCustomStyle still returns the edited Style, with its intent
    // taken from the summary. The edit stays in the context unsaved, and a fetch still sees it.
    context.injectFailure(platform::StoreOperation::save, 1);
    const auto saved = StyleRoster::saveCustomStyle(edit, own->style(), context);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->intent, "changed");
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(StyleRoster::fetchCustomStyle(own->id(), context)->summary(), "changed");

    // Two fetch failures cover the two reads that follow; each read reports nothing rather than
    // throwing.
    context.injectFailure(platform::StoreOperation::fetch, 2);
    EXPECT_TRUE(StyleRoster::fetchCustomStyles(context).empty());
    EXPECT_EQ(StyleRoster::fetchCustomStyle(own->id(), context), nullptr);
}

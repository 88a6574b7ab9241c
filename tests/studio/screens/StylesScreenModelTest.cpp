// The Styles screen's model on a real store, without any widget.
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "studio/screens/StyleEditorText.h"
#include "studio/screens/StylesScreenModel.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using std::chrono::hours;

class StylesScreenModelTest : public WidgetTest {
protected:
    StylesScreenModelTest()
    {
        prefs = std::make_shared<UserPreferences>();
        context().insert(prefs);
        // The row is saved here so that the model's store queries can find it once the constructor
        // settles below.
        context().save();
        model.setAvailabilitySource([] { return PolishEngineAvailability{true, {"qwen"}}; });
        settle(); // the model's queries hear of the preferences row on the next turn
    }

    // Only the Style and the time vary between takes; the other constructor arguments are fixed
    // filler. The take is inserted but not saved or settled, so callers must call settle() before
    // the model sees it.
    void addTake(const std::optional<std::string>& styleID, platform::TimePoint at)
    {
        auto take = std::make_shared<DictationSession>(platform::Uuid::random(), at, 3.0, std::nullopt, "raw", "p", "p",
                                                       "stt", std::nullopt, "en-US", std::vector<std::string>{}, false);
        take->setStyleID(styleID);
        context().insert(take);
    }

    // Searches the model's current list by display name. A miss records a non-fatal failure naming
    // the Style and returns a default Style, so the test carries on and fails at its next check.
    Style find(const std::string& name) const
    {
        for (const Style& s : model.styles())
            if (s.displayName == name)
                return s;
        ADD_FAILURE() << name;
        return {};
    }

    // The shared preferences row. Tests change it directly and then settle, or rely on appear(),
    // so that the model picks up the change.
    std::shared_ptr<UserPreferences> prefs;
    SystemEngines systemEngines;
    // Members are built in declaration order, so systemEngines exists before the registry takes
    // it, and the registry exists before the model that uses it.
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    StylesScreenModel model{context(), registry};
};

// The delete message for a bundled Style points to Restore. The one for the user's own Style warns
// that deleting it can't be undone. Both promise that past recordings keep the Style's name.
TEST_F(StylesScreenModelTest, TextsOfTheDeleteQuestionAndTheRestoreButton)
{
    EXPECT_EQ(model.deleteMessage(Style::email()),
              "“Email” ships with the app, so you can put it back later with Restore. Recordings polished with “Email” "
              "keep its name — they won't lose what shaped them.");
    const auto own = CustomStyle::create("Mine")->style();
    EXPECT_EQ(
        model.deleteMessage(own),
        "Recordings polished with “Mine” keep its name — they won't lose what shaped them. This can't be undone.");
    // Each settle lets the model's query see the new deleted mark. One mark gives the singular
    // title and two give the plural.
    prefs->markStyleDeleted(StyleID("email"));
    settle();
    EXPECT_EQ(model.restoreTitle(), "Restore 1 deleted style");
    prefs->markStyleDeleted(StyleID("plain"));
    settle();
    EXPECT_EQ(model.restoreTitle(), "Restore 2 deleted styles");
    EXPECT_TRUE(model.showsRestoreFooter());
}

// Takes are counted by styleID, so the Magic take and the take with no Style leave Email's count
// at 2.
TEST_F(StylesScreenModelTest, UsageCountsTakesOfTheStyleAndKeepsTheLatest)
{
    const auto now = std::chrono::system_clock::now();
    addTake("email", now - hours(5));
    addTake("email", now - hours(1));
    addTake("magic", now);
    addTake(std::nullopt, now);
    settle();
    const auto usage = model.usage(Style::email());
    EXPECT_EQ(usage.count, 2);
    // The latest of Email's two takes, at now−5h and now−1h, is now−1h.
    EXPECT_EQ(usage.last, now - hours(1));
    // A Style with no takes has a count of 0 and no last time.
    EXPECT_EQ(model.usage(Style::message()).count, 0);
    EXPECT_FALSE(model.usage(Style::message()).last);
    // The meta line joins the use count with where the Style comes from.
    EXPECT_EQ(model.meta(Style::email()), "2 uses · bundled");
}

TEST_F(StylesScreenModelTest, AppearSelectsTheStoredDefaultAndTakesTheEngines)
{
    prefs->setDefaultStyle(std::string("email"));
    // appear() reads the stored default Style, "email". It selects that Style, loads its draft
    // (name "Email") and reads engine availability from the source set in the constructor.
    model.appear();
    EXPECT_EQ(model.selectedID(), std::optional(StyleID("email")));
    EXPECT_EQ(model.draft().name, "Email");
    EXPECT_TRUE(model.engineAvailability().appleIntelligence);
    // A stored default that names no listed Style: the first one.
    StylesScreenModel other(context(), registry);
    prefs->setDefaultStyle(std::string("gone"));
    other.appear();
    EXPECT_EQ(other.selectedID(), std::optional(StyleID("magic")));
}

// The order is the row's own sample transcript, then the Style's bundled sample, then
// StyleDraft::defaultSampleText.
TEST_F(StylesScreenModelTest, SampleTextComesFromTheRowThenTheStyleThenTheDefault)
{
    auto row = CustomStyle::create("Own");
    row->setSampleTranscript(std::string("my own sample"));
    context().insert(row);
    auto empty = CustomStyle::create("Empty sample");
    empty->setSampleTranscript(std::string());
    context().insert(empty);
    settle();
    EXPECT_EQ(model.sampleText(row->style()), "my own sample");
    ASSERT_TRUE(Style::email().sample);
    EXPECT_EQ(model.sampleText(Style::email()), Style::email().sample->transcript);
    // The sample is removed from a copy of the Style to reach the last fallback. The row and the
    // bundled Style both give nothing, so the default text is used.
    Style bare = empty->style();
    bare.sample.reset();
    EXPECT_EQ(model.sampleText(bare), std::string(StyleDraft::defaultSampleText));
}

TEST_F(StylesScreenModelTest, CopiesRecordWhereTheyCameFrom)
{
    auto own = CustomStyle::create("Own");
    context().insert(own);
    settle();
    model.select(own->style());
    // duplicate() names the copy "<name> copy" and leaves forkedFrom empty when the source is a
    // custom Style.
    model.duplicate(own->style());
    // The tests index the fetched rows in insertion order: 0 is the original and 1 is the
    // duplicate.
    auto rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->name(), "Own copy");
    EXPECT_FALSE(rows[1]->forkedFrom()); // a copy of the user's own Style has no origin
    model.select(own->style());
    // "Own copy" is already taken, so saveAsCopy counts up to "Own copy 2". It records the source
    // row's id as the origin and moves the selection to the new row.
    model.saveAsCopy(own->style());
    rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]->name(), "Own copy 2");
    EXPECT_EQ(rows[2]->forkedFrom(), std::optional(own->id()));
    EXPECT_EQ(model.selectedID(), std::optional(StyleID(rows[2]->id())));
}

// An edit to the sample alone is not a change to the Style. Saving does nothing and Restore is not
// offered, but Save as copy still is.
TEST_F(StylesScreenModelTest, OnlyTheSampleChangedLeavesNothingToSave)
{
    model.select(Style::magic());
    StyleDraft draft = model.draft();
    draft.sample = "another sample";
    model.setDraft(draft);
    EXPECT_EQ(model.saveKind(Style::magic()), StyleSaveKind::nothing);
    EXPECT_FALSE(model.canRestoreShipped(Style::magic()));
    EXPECT_TRUE(model.canSaveAsCopy(Style::magic()));
    draft.instructions += " Keep it short.";
    model.setDraft(draft);
    // Once the instructions differ, saving a bundled Style overwrites it, and restoring it to the
    // shipped version becomes possible.
    EXPECT_EQ(model.saveKind(Style::magic()), StyleSaveKind::overwriteShipped);
    EXPECT_TRUE(model.canRestoreShipped(Style::magic()));
    // The test runs a finished preview here so that it can check that restoreShipped clears the
    // preview back to idle.
    model.preview().run(Style::verbatim(), "shown", nullptr);
    ASSERT_TRUE(model.preview().state().asDone());
    model.restoreShipped(Style::magic());
    EXPECT_TRUE(model.preview().state().isIdle());
    // Restoring resets the Style's own fields but keeps the typed sample, which leaves nothing to
    // save again.
    EXPECT_EQ(model.draft().sample, "another sample");
    EXPECT_EQ(model.saveKind(Style::magic()), StyleSaveKind::nothing);
}

TEST_F(StylesScreenModelTest, LeavingAnEditAsksAndAnswersSaveDiscardOrCancel)
{
    using Answer = StylesScreenModel::SwitchAnswer;
    auto row = CustomStyle::create("Mine");
    context().insert(row);
    settle();
    auto editMine = [&] {
        model.select(find("Mine"));
        StyleDraft draft = model.draft();
        draft.instructions = "Be brief";
        model.setDraft(draft);
    };
    struct Case {
        Answer answer;
        const char* selected;
        std::string stored;
    };
    // For each answer the table gives the Style selected afterwards and the instructions stored on
    // the row. Cancel stays on Mine, discard moves on without storing, and save stores "Be brief"
    // and then moves on.
    for (const Case& c : std::vector<Case>{{Answer::cancel, "Mine", ""},
                                           {Answer::discard, "Magic", ""},
                                           {Answer::save, "Magic", "Be brief"}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // The row is reset and saved each round so that every answer starts from blank stored
        // instructions.
        row->setInstructions("");
        context().save();
        settle();
        editMine();
        model.select(find("Magic"));
        ASSERT_TRUE(model.pendingSwitch());
        EXPECT_EQ(model.switchTitle(), "Save changes to Mine?");
        // Selecting another Style only raises the question. The selection does not change until
        // answerSwitch is called.
        EXPECT_EQ(model.selectedStyle()->displayName, "Mine") << "nothing moves before the answer";
        model.answerSwitch(c.answer);
        EXPECT_FALSE(model.pendingSwitch());
        EXPECT_EQ(model.selectedStyle()->displayName, c.selected);
        EXPECT_EQ(row->instructions(), c.stored);
        if (c.answer == Answer::cancel) {
            EXPECT_EQ(model.draft().instructions, "Be brief") << "the edit stays";
        }
        model.answerSwitch(Answer::cancel);
    }

    // Leaving the screen asks the same; asked again meanwhile, the later road is the one that goes on.
    for (const Answer answer : {Answer::cancel, Answer::discard, Answer::save}) {
        SCOPED_TRACE(static_cast<int>(answer));
        row->setInstructions("");
        context().save();
        settle();
        editMine();
        std::string gone;
        // The second leave() replaces the first callback. A later save or discard runs only
        // "second", and cancel runs neither.
        model.leave([&] { gone = "first"; });
        model.leave([&] { gone = "second"; });
        ASSERT_TRUE(model.pendingSwitch());
        EXPECT_EQ(gone, "");
        model.answerSwitch(answer);
        EXPECT_EQ(gone, answer == Answer::cancel ? "" : "second");
        // Only cancel keeps the unsaved edit. The discard that follows clears it before the next
        // round.
        EXPECT_EQ(model.holdsUnsavedEdit(), answer == Answer::cancel);
        EXPECT_EQ(row->instructions(), answer == Answer::save ? "Be brief" : "");
        model.answerSwitch(Answer::discard);
    }
    bool gone = false;
    // With no unsaved edit, leave() runs its callback at once without asking.
    model.leave([&] { gone = true; });
    EXPECT_TRUE(gone) << "nothing to ask";

    // Only the sample changed, or the same Style chosen again: nothing to ask, and the draft stays as it is.
    model.select(find("Mine"));
    StyleDraft draft = model.draft();
    draft.sample = "another sample";
    model.setDraft(draft);
    // Choosing the selected Style again does not reload the draft, so the typed sample survives.
    model.select(find("Mine"));
    EXPECT_EQ(model.draft().sample, "another sample");
    // A draft that differs only in its sample does not trigger the save question when switching.
    model.select(find("Magic"));
    EXPECT_FALSE(model.pendingSwitch());
    EXPECT_EQ(model.selectedStyle()->displayName, "Magic");
}

// The question uses the name typed in the draft. A name of only spaces falls back to the stored
// name, "New style".
TEST_F(StylesScreenModelTest, TheQuestionNamesTheStyleAsTheDraftCallsIt)
{
    auto row = CustomStyle::create("New style");
    context().insert(row);
    settle();
    struct Case {
        const char* typed;
        const char* asked;
    };
    // A blank name is no name to ask about: the stored one stands.
    for (const Case& c : std::vector<Case>{{"Letters", "Save changes to Letters?"},
                                           {"New style", "Save changes to New style?"},
                                           {"  ", "Save changes to New style?"}}) {
        SCOPED_TRACE(c.typed);
        model.select(find("New style"));
        StyleDraft draft = model.draft();
        draft.name = c.typed;
        draft.instructions = "Be brief";
        model.setDraft(draft);
        model.select(find("Magic"));
        ASSERT_TRUE(model.pendingSwitch());
        EXPECT_EQ(model.switchTitle(), c.asked);
        model.answerSwitch(StylesScreenModel::SwitchAnswer::discard);
    }
}

TEST(StylePreviewTexts, EachFallBackReasonHasItsLabelAndTwoHaveAnAllowance)
{
    using R = PolishFallbackReason;
    const std::vector<std::pair<R, std::string_view>> labels{
        {R::emptyOutput, "THE MODEL RETURNED NOTHING"},
        {R::promptLeak, "THE OUTPUT ECHOED THE INSTRUCTIONS"},
        {R::vocabOverlap, "THE OUTPUT WAS ABOUT SOMETHING ELSE"},
        {R::wrongLanguage, "THE OUTPUT CHANGED LANGUAGE"},
        {R::answeredInstead, "THE MODEL ANSWERED YOU INSTEAD OF CLEANING"},
        {R::abandonedInput, "THE OUTPUT WASN'T A TRANSLATION OF YOUR WORDS"},
        {R::lengthFloor, "THE OUTPUT DROPPED TOO MUCH"},
        {R::incompleteStream, "THE ANSWER ARRIVED HALF-FINISHED"},
        {R::truncated, "THE MODEL RAN PAST THE LENGTH CAP"},
        {R::timedOut, "THE MODEL RAN OUT OF TIME"},
        {R::cancelled, "YOU CANCELLED POLISHING"},
        {R::overflow, "TOO LONG FOR THIS ENGINE"},
        {R::engineUnavailable, "THE ENGINE COULDN'T RUN"},
    };
    // The table must have one entry for every raw enum value, so a new fallback reason without a
    // label fails here.
    ASSERT_EQ(labels.size(), RawEnumTraits<R>::raw.size());
    for (const auto& [reason, label] : labels) {
        EXPECT_EQ(fallbackReasonLabel(reason), label) << toRaw(reason);
        // Only wrongLanguage and lengthFloor can be excused by an allowance. Every other reason
        // gives no hint even with an empty allowance list.
        if (reason != R::wrongLanguage && reason != R::lengthFloor) {
            EXPECT_EQ(allowanceHint(reason, {}), std::nullopt) << toRaw(reason);
        }
    }

    using A = StyleAllowance;
    // A hint appears only when the allowance that would have permitted the output is missing.
    // translate covers wrongLanguage, and shortenIdeas covers lengthFloor. That is why translate
    // and fewerWords together still produce the lengthFloor hint.
    EXPECT_EQ(allowanceHint(R::wrongLanguage, {A::shortenIdeas}),
              std::optional<std::string>("“TRANSLATE INTO ANOTHER LANGUAGE” WOULD HAVE ALLOWED THIS"));
    EXPECT_EQ(allowanceHint(R::wrongLanguage, {A::translate}), std::nullopt);
    EXPECT_EQ(allowanceHint(R::lengthFloor, {A::translate, A::fewerWords}),
              std::optional<std::string>("“SHORTEN (MAY LEAVE THINGS OUT)” WOULD HAVE ALLOWED THIS"));
    EXPECT_EQ(allowanceHint(R::lengthFloor, {A::shortenIdeas}), std::nullopt);
}

TEST_F(StylesScreenModelTest, ThePreviewRunsTheDraftAsItStandsOnTheUntrimmedSample)
{
    auto row = CustomStyle::create("Mine");
    row->setNormalizeBeforePolish(true);
    context().insert(row);
    settle();
    const Style style = find("Mine");
    model.select(style);
    StyleDraft draft = model.draft();
    draft.name = "Renamed";
    draft.summary = "Other";
    draft.instructions = "Be brief";
    draft.allowances = {StyleAllowance::translate, StyleAllowance::greetingSignOff};
    draft.engine = StyleEngine::apple;
    draft.sample = " \n ";
    model.setDraft(draft);

    // The preview keeps the stored name, intent and id. It takes the draft's instructions as the
    // overlay, the draft's allowances in sorted order (translate and greetingSignOff become
    // greetingSignOff, translate), and the draft's engine. normalizesBeforePolish still comes from
    // the row.
    const Style preview = model.previewStyle(style);
    EXPECT_EQ(preview.displayName, "Mine");
    EXPECT_EQ(preview.intent, style.intent);
    EXPECT_EQ(preview.id, style.id);
    ASSERT_TRUE(preview.promptProfile);
    EXPECT_EQ(preview.promptProfile->overlay, "Be brief");
    EXPECT_EQ(preview.promptProfile->allowances,
              (std::vector<StyleAllowance>{StyleAllowance::greetingSignOff, StyleAllowance::translate}));
    EXPECT_TRUE(preview.normalizesBeforePolish);
    EXPECT_EQ(preview.engine, StyleEngine::apple);
    // Verbatim comes back unchanged, and a sample that is only whitespace cannot be previewed.
    EXPECT_EQ(model.previewStyle(Style::verbatim()), Style::verbatim());
    EXPECT_FALSE(model.canRunPreview());

    // The sample goes to the runner as typed: the runner trims it, so only Verbatim shows the trimmed text.
    model.select(Style::verbatim());
    // The unsaved edit to Mine makes Verbatim's selection ask first. Discarding the edit lets the
    // switch go through.
    ASSERT_TRUE(model.pendingSwitch()) << "the edit of Mine is not saved";
    model.answerSwitch(StylesScreenModel::SwitchAnswer::discard);
    draft = model.draft();
    draft.sample = "\n  spaced out  \n";
    model.setDraft(draft);
    EXPECT_TRUE(model.canRunPreview());
    // The run finishes within the call. The runner trims the sample to "spaced out", and a result
    // that matches the current draft is not stale.
    model.runPreview(Style::verbatim());
    EXPECT_EQ(model.preview().state(), StylePreviewRunner::State::done("spaced out"));
    EXPECT_FALSE(model.previewIsStale(Style::verbatim()));
    // Switching Styles resets the preview to idle. With no finished result, there is nothing to
    // call stale.
    model.select(Style::magic());
    EXPECT_TRUE(model.preview().state().isIdle());
    EXPECT_FALSE(model.previewIsStale(Style::magic())) << "nothing finished, nothing stale";
}

} // namespace
} // namespace parlane

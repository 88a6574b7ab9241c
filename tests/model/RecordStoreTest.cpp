/*
 * Tests that dictation records, preferences, word replacements, custom styles and usage days
 * survive being written by one store and read back by another. The first test saves one record of
 * each kind with every field set to a non-default value, then reopens the same file and checks
 * each field. The second saves records with optional fields left unset and checks that they come
 * back unset rather than replaced by defaults, then checks the defaults of a fresh
 * UserPreferences. The third uses an in-memory store to show that two styles sharing one string id
 * are kept as separate records.
 */
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UsageDay.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"

#include "platform/store/ModelContainer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace parlane;
using parlane::platform::FetchDescriptor;
using parlane::platform::ModelContainer;
using parlane::platform::TimePoint;
using parlane::platform::Uuid;
using parlane::testing::TempDir;
using std::chrono::nanoseconds;

namespace {

// The non-zero nanosecond digits make the equality checks after reopening fail if the store drops
// sub-second precision from timestamps.
const TimePoint t1{nanoseconds(1'700'000'000'123'456'789)};
const TimePoint t2{nanoseconds(1'700'000'123'000'000'001)};

// Fetches every record of type M and records a test failure unless exactly one exists. It returns
// null when none exist, so the caller's ASSERT_TRUE stops the test. When there are several, it
// returns the first after recording the failure.
template <class M>
std::shared_ptr<M> only(ModelContainer& store)
{
    auto all = store.mainContext().fetch<M>();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all[0];
}

} // namespace

TEST(RecordStore, EveryFieldSurvivesReopening)
{
    TempDir dir;
    const auto path = dir / "default.store";
    const Uuid takeID = Uuid::random();
    Uuid entryID;
    {
        ModelContainer store(recordSchema(), path);
        auto& context = store.mainContext();

        // Every flag and text argument differs from its default so that a field silently falling
        // back to a default shows up as a mismatch.
        auto take = std::make_shared<DictationSession>(takeID, t1, 12.5, std::filesystem::path("/r/take.wav"), "raw",
                                                       "polished", "edited", "parakeet", "qwen", "de-DE",
                                                       std::vector<std::string>{"a", "b"}, true);
        take->setPolishSkipped(false);
        take->setPolishDidFallBack(true);
        take->setPolishFallbackReason("timedOut");
        take->setPolishFallbackDetail("detail");
        take->setStyleID("magic");
        take->setStyleName("Magic");
        // A later insert can re-find this record only because its id is kept in takeID.
        context.insert(take);

        auto prefs = std::make_shared<UserPreferences>();
        prefs->setSelectedSTTModelID("stt");
        prefs->setSelectedPolishModelID("polish");
        prefs->setPolishEnabled(false);
        prefs->setAutoStartPolish(false);
        prefs->setPolishProvider("apple");
        prefs->setDefaultStyle("note");
        prefs->setHasSeenStyleCoachMark(true);
        prefs->setDefaultLanguage("fr-FR");
        prefs->setOnboardingCompleted(true);
        prefs->setAutoPaste(false);
        prefs->setSttProvider("apple");
        prefs->setCurrentStyle("email");
        prefs->setDeletedStyles(std::vector<std::string>{"message"});
        prefs->setTrimSilence(false);
        prefs->setStopOnSilence(true);
        prefs->setAlwaysCopyToClipboard(false);
        prefs->setKeepOriginalTranscript(false);
        prefs->setShowInMenuBar(false);
        prefs->setPlaySound(true);
        context.insert(prefs);

        // No id is passed here, so the generated id is copied into entryID for the comparison
        // after reopening.
        auto entry = std::make_shared<WordReplacement>("github", "GitHub", false, true, false);
        entry->setHitCount(3);
        entry->setLastMatchedAt(t2);
        entryID = entry->id();
        context.insert(entry);

        auto style = std::make_shared<CustomStyle>("MY-ID", "Mine", t2);
        style->setSummary("sum");
        style->setInstructions("do\nthis");
        style->setForkedFrom("email");
        // An empty list is set on purpose; the second test leaves this field unset, so together
        // they check that empty and absent are stored differently.
        style->setAllowancesRaw(std::vector<std::string>{});
        style->setNormalizeBeforePolish(false);
        style->setEngineRaw("local:qwen");
        style->setSampleTranscript("sample");
        context.insert(style);

        // The constructor arguments map to dayStart, seconds, words and takes, in that order, as
        // the checks at the end show.
        context.insert(std::make_shared<UsageDay>(t1, 20.5, 8, 2));
        // Save is called on the context before the container is destroyed, so the second container
        // can read what was written.
        context.save();
    }

    ModelContainer store(recordSchema(), path);
    auto take = only<DictationSession>(store);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->id(), takeID);
    EXPECT_EQ(take->createdAt(), t1);
    EXPECT_EQ(take->duration(), 12.5);
    EXPECT_EQ(take->audioFileURL(), std::filesystem::path("/r/take.wav"));
    EXPECT_EQ(take->rawTranscript(), "raw");
    EXPECT_EQ(take->polishedText(), "polished");
    EXPECT_EQ(take->editedText(), "edited");
    EXPECT_EQ(take->sttModelID(), "parakeet");
    EXPECT_EQ(take->polishModelID(), "qwen");
    EXPECT_EQ(take->language(), "de-DE");
    EXPECT_EQ(take->tags(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(take->isFavorite());
    EXPECT_EQ(take->polishSkipped(), false);
    EXPECT_EQ(take->polishDidFallBack(), true);
    EXPECT_EQ(take->polishFallbackReason(), "timedOut");
    EXPECT_EQ(take->polishFallbackDetail(), "detail");
    EXPECT_EQ(take->styleID(), "magic");
    EXPECT_EQ(take->styleName(), "Magic");

    auto prefs = only<UserPreferences>(store);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->selectedSTTModelID(), "stt");
    EXPECT_EQ(prefs->selectedPolishModelID(), "polish");
    EXPECT_FALSE(prefs->polishEnabled());
    EXPECT_FALSE(prefs->autoStartPolish());
    EXPECT_EQ(prefs->defaultLanguage(), "fr-FR");
    EXPECT_TRUE(prefs->onboardingCompleted());
    EXPECT_EQ(prefs->autoPaste(), false);
    EXPECT_EQ(prefs->sttProvider(), "apple");
    EXPECT_EQ(prefs->polishProvider(), "apple");
    EXPECT_EQ(prefs->defaultStyle(), "note");
    EXPECT_EQ(prefs->currentStyle(), "email");
    EXPECT_EQ(prefs->deletedStyles(), std::vector<std::string>{"message"});
    EXPECT_EQ(prefs->hasSeenStyleCoachMark(), true);
    EXPECT_EQ(prefs->trimSilence(), false);
    EXPECT_EQ(prefs->stopOnSilence(), true);
    EXPECT_EQ(prefs->alwaysCopyToClipboard(), false);
    EXPECT_EQ(prefs->keepOriginalTranscript(), false);
    EXPECT_EQ(prefs->showInMenuBar(), false);
    EXPECT_EQ(prefs->playSound(), true);

    auto entry = only<WordReplacement>(store);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), entryID);
    EXPECT_EQ(entry->originalWord(), "github");
    EXPECT_EQ(entry->replacementWord(), "GitHub");
    EXPECT_EQ(entry->wholeWordsOnly(), false);
    EXPECT_EQ(entry->caseSensitive(), true);
    EXPECT_EQ(entry->applyBeforePolishing(), false);
    EXPECT_EQ(entry->hitCount(), 3);
    EXPECT_EQ(entry->lastMatchedAt(), t2);

    auto style = only<CustomStyle>(store);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->id(), "MY-ID");
    EXPECT_EQ(style->name(), "Mine");
    EXPECT_EQ(style->summary(), "sum");
    EXPECT_EQ(style->instructions(), "do\nthis");
    EXPECT_EQ(style->forkedFrom(), "email");
    // An empty vector is expected here, not nullopt, which confirms the explicitly set empty list
    // kept its presence.
    EXPECT_EQ(style->allowancesRaw(), std::vector<std::string>{});
    EXPECT_EQ(style->normalizeBeforePolish(), false);
    EXPECT_EQ(style->engineRaw(), "local:qwen");
    EXPECT_EQ(style->createdAt(), t2);
    EXPECT_EQ(style->sampleTranscript(), "sample");

    auto day = only<UsageDay>(store);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->dayStart(), t1);
    EXPECT_EQ(day->seconds(), 20.5);
    EXPECT_EQ(day->words(), 8);
    EXPECT_EQ(day->takes(), 2);
    // The count query filters on exact equality with t1, checking that the stored timestamp can be
    // matched by a query and not only read back.
    EXPECT_EQ(store.mainContext().fetchCount(
                  FetchDescriptor<UsageDay>().where("dayStart", platform::Comparison::equal, t1)),
              1);
}

TEST(RecordStore, AbsentOptionalsStayAbsentAndNewRecordsStartWithTheirDefaults)
{
    TempDir dir;
    {
        ModelContainer store(recordSchema(), dir / "s.store");
        auto& context = store.mainContext();
        // The audio path and polish model are passed as nullopt, while the other text fields are
        // empty strings, which are values rather than absences.
        context.insert(std::make_shared<DictationSession>(Uuid::random(), t1, 1.0, std::nullopt, "", "", "", "",
                                                          std::nullopt, "", std::vector<std::string>{}, false));
        context.insert(std::make_shared<WordReplacement>("a", "b", true, false, true));
        context.insert(std::make_shared<CustomStyle>("id", "n", t1));
        context.save();
    }
    ModelContainer store(recordSchema(), dir / "s.store");
    auto take = only<DictationSession>(store);
    EXPECT_EQ(take->audioFileURL(), std::nullopt);
    EXPECT_EQ(take->polishModelID(), std::nullopt);
    // The polish flags and styleID were never set, so they must come back as nullopt and not as
    // false or an empty string.
    EXPECT_EQ(take->polishSkipped(), std::nullopt);
    EXPECT_EQ(take->polishDidFallBack(), std::nullopt);
    EXPECT_EQ(take->styleID(), std::nullopt);
    EXPECT_EQ(take->tags(), std::vector<std::string>{});

    auto entry = only<WordReplacement>(store);
    EXPECT_EQ(entry->hitCount(), 0);
    EXPECT_EQ(entry->lastMatchedAt(), std::nullopt);
    // The id was generated rather than passed in; 36 is the length of the hyphenated text form of
    // a UUID, so this checks that a real id was stored.
    EXPECT_EQ(entry->id().toString().size(), 36u);

    auto style = only<CustomStyle>(store);
    EXPECT_EQ(style->forkedFrom(), std::nullopt);
    EXPECT_EQ(style->allowancesRaw(), std::nullopt);
    EXPECT_EQ(style->normalizeBeforePolish(), std::nullopt);

    // This object is never inserted, so these checks cover the constructor's defaults, not
    // anything read from the store.
    UserPreferences fresh;
    EXPECT_EQ(fresh.selectedSTTModelID(), "");
    EXPECT_EQ(fresh.selectedPolishModelID(), std::nullopt);
    EXPECT_TRUE(fresh.polishEnabled() && fresh.autoStartPolish());
    EXPECT_EQ(fresh.defaultLanguage(), "en-US");
    EXPECT_FALSE(fresh.onboardingCompleted());
    EXPECT_EQ(fresh.autoPaste(), true);
    EXPECT_EQ(fresh.sttProvider(), "local");
    EXPECT_EQ(fresh.polishProvider(), "local");
    EXPECT_EQ(fresh.defaultStyle(), "magic");
    EXPECT_EQ(fresh.currentStyle(), std::nullopt);
    EXPECT_EQ(fresh.deletedStyles(), std::nullopt);
    EXPECT_EQ(fresh.hasSeenStyleCoachMark(), false);
    // These six settings have no default value, so a new object must leave each of them unset.
    for (const auto& flag : {fresh.trimSilence(), fresh.stopOnSilence(), fresh.alwaysCopyToClipboard(),
                             fresh.keepOriginalTranscript(), fresh.showInMenuBar(), fresh.playSound()})
        EXPECT_EQ(flag, std::nullopt);
}

TEST(RecordStore, TwoRecordsWithOneIdStayTwo)
{
    // The in-memory store writes no file, so this test needs no temporary directory.
    auto store = ModelContainer::inMemory(recordSchema());
    auto& context = store->mainContext();
    auto a = std::make_shared<CustomStyle>("magic", "One", t1);
    // Both styles share the string id "magic", so the store must not treat that field as a unique
    // key.
    auto b = std::make_shared<CustomStyle>("magic", "Two", t2);
    context.insert(a);
    context.insert(b);
    context.save();
    const auto all = context.fetch<CustomStyle>();
    ASSERT_EQ(all.size(), 2u);
    // The store gives each record its own persistent identity, separate from the string id both
    // styles share.
    EXPECT_NE(all[0]->persistentModelID(), all[1]->persistentModelID());
    // The pointer comparison checks that fetch returns the same object that was inserted first,
    // not a copy of it.
    EXPECT_EQ(all[0], a);
}

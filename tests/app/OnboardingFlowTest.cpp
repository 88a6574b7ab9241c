/*
 * Tests the plain decision functions of OnboardingFlow and OnboardingPolishStep that the
 * onboarding sheet relies on. They cover which speech engine to start on and which polish model to
 * pick. They also cover how ready the chosen engine is and why Continue is held, along with the
 * status and permission sentences, key-row refusals and the warm-up engine. Each function takes
 * plain values (engine options, install states, language states, a preferences pointer, a memory
 * tier, chords) and returns a choice or a sentence. Most tests are therefore tables of cases with
 * the expected result and a label that names the failing case. option() builds the engine options;
 * optionSpace is the chord shared by the key-row cases.
 */
#include "app/OnboardingFlow.h"
#include "app/OnboardingPolishStep.h"

#include "model/UserPreferences.h"
#include "platform/speech/Locale.h"

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::OnboardingFlow;
using State = EngineInstallState;
using Access = MicrophonePermission::Access;
using platform::KeyChord;
namespace carbon = platform::carbon;

namespace {

// Fields go in EngineOption's order: id, built-in flag, install state. The flag defaults to false,
// so only the system engines pass true; OnboardingPolishStep::Option is built with the same
// helper.
EngineOption option(std::string id, State state, bool builtIn = false)
{
    return {std::move(id), builtIn, std::move(state)};
}

// Used both as the row's own chord and as the other bind's chord to produce the clash case.
const KeyChord optionSpace{carbon::key::space, carbon::optionKey};

} // namespace

// Each case names the rule that decides it. Empty options give no ID even with a preference. A
// preferred option that is not installed loses to an installed one. With no preference, a usable
// built-in wins even after an installed option. A preferred built-in that is unavailable is
// skipped. When only not-installed and failed options remain, "f" is taken, so a failed option
// outranks both the not-installed and the unavailable ones. When every option is unavailable, the
// first one, "a", is still returned.
TEST(OnboardingFlow, InitialEngineTakesTheFirstRuleThatYieldsAnID)
{
    // preferred is the stored choice, with nullopt for none; expected nullopt means the function
    // yields no ID at all.
    struct Case {
        const char* name;
        std::vector<EngineOption> options;
        std::optional<std::string> preferred;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"no options", {}, "parakeet", std::nullopt},
        {"all unavailable",
         {option("a", State::unavailable("no")), option("b", State::unavailable("no"))},
         std::nullopt,
         "a"},
        {"preferred not installed beside an installed one",
         {option("wanted", State::notInstalled()), option("have", State::installed())},
         "wanted",
         "have"},
        {"preferred installed", {option("x", State::installed()), option("wanted", State::installed())}, "wanted",
         "wanted"},
        {"usable built-in after a usable installed one",
         {option("have", State::installed()), option("apple-speech", State::builtIn(), true)},
         std::nullopt,
         "apple-speech"},
        {"preferred built-in that is unavailable is passed over",
         {option("apple-speech", State::unavailable("Linux"), true), option("have", State::installed())},
         "apple-speech",
         "have"},
        {"only not-installed and failed",
         {option("u", State::unavailable("no")), option("f", State::failed("boom")), option("n", State::notInstalled())},
         std::nullopt,
         "f"},
    };
    // The case name is streamed so a failure names the rule that broke.
    for (const auto& c : cases)
        EXPECT_EQ(initialEngineID(c.options, c.preferred), c.expected) << c.name;
}

// Traced order: a usable selected model wins over everything, then a usable built-in, then the
// model matching the memory tier. When the tier's model is not installed, the installed model of
// the other size is taken. A null record counts as polishing on, and polishing off gives none
// before any model is looked at.
TEST(OnboardingFlow, PolishChoiceFollowsSwitchSelectionBuiltInAndMemoryTier)
{
    // Only the 1.7b model is installed, the 4b is not and the built-in is unavailable, so every
    // case with polishing on ends at 1.7b.
    const std::vector<OnboardingPolishStep::Option> onlySmall{
        option("qwen3-1.7b-q4km", State::installed()), option("qwen3-4b-q4km", State::notInstalled()),
        option("apple-foundation-model", State::unavailable("Linux"), true)};
    UserPreferences on;
    on.setPolishEnabled(true);
    EXPECT_EQ(OnboardingPolishStep::polishChoice(onlySmall, &on, RAMTier::quality),
              PolishChoice::local("qwen3-1.7b-q4km"))
        << "the installed model of the other size is taken";
    EXPECT_EQ(OnboardingPolishStep::polishChoice(onlySmall, nullptr, RAMTier::quality),
              PolishChoice::local("qwen3-1.7b-q4km"))
        << "no record: polishing counts as on";

    // The stored system provider points at an unavailable built-in, so the choice falls through to
    // the installed local model even on the minimum tier.
    UserPreferences selectedApple;
    selectedApple.setPolishEnabled(true);
    selectedApple.setPolishProvider("apple");
    EXPECT_EQ(OnboardingPolishStep::polishChoice(onlySmall, &selectedApple, RAMTier::minimum),
              PolishChoice::local("qwen3-1.7b-q4km"))
        << "an unavailable selected system model is passed over";

    UserPreferences off;
    off.setPolishEnabled(false);
    EXPECT_EQ(OnboardingPolishStep::polishChoice(onlySmall, &off, RAMTier::quality), PolishChoice::none());

    // Both local sizes are installed next to a usable built-in, which wins unless a usable
    // selection is stored.
    const std::vector<OnboardingPolishStep::Option> withBuiltIn{
        option("qwen3-4b-q4km", State::installed()), option("qwen3-1.7b-q4km", State::installed()),
        option("apple-foundation-model", State::builtIn(), true)};
    EXPECT_EQ(OnboardingPolishStep::polishChoice(withBuiltIn, &on, RAMTier::quality), PolishChoice::apple())
        << "a usable built-in model wins over the tier's model";
    UserPreferences selectedSmall;
    selectedSmall.setPolishEnabled(true);
    selectedSmall.setPolishProvider("local");
    selectedSmall.setSelectedPolishModelID("qwen3-1.7b-q4km");
    EXPECT_EQ(OnboardingPolishStep::polishChoice(withBuiltIn, &selectedSmall, RAMTier::quality),
              PolishChoice::local("qwen3-1.7b-q4km"))
        << "a usable selection wins over everything";

    // With both sizes installed, the tier alone decides: quality takes the 4b model and standard
    // takes the 1.7b model.
    const std::vector<OnboardingPolishStep::Option> both{option("qwen3-1.7b-q4km", State::installed()),
                                                         option("qwen3-4b-q4km", State::installed())};
    EXPECT_EQ(OnboardingPolishStep::polishChoice(both, &on, RAMTier::quality), PolishChoice::local("qwen3-4b-q4km"));
    EXPECT_EQ(OnboardingPolishStep::polishChoice(both, &on, RAMTier::standard),
              PolishChoice::local("qwen3-1.7b-q4km"));
    // Polishing is on but the only model is not installed, so the result is none rather than a
    // model still to download.
    EXPECT_EQ(OnboardingPolishStep::polishChoice({option("qwen3-1.7b-q4km", State::notInstalled())}, &on,
                                                 RAMTier::standard),
              PolishChoice::none())
        << "nothing usable";

    // Only the detail text depends on the choice: none promises the exact words, while a local or
    // built-in choice promises polishing. The id, title and always scope stay the same.
    EXPECT_EQ(dictationBind(PolishChoice::none()).detail, "Record, then paste exactly what you said");
    const auto bind = dictationBind(PolishChoice::local("qwen3-1.7b-q4km"));
    EXPECT_EQ(bind.detail, "Record, then polish in the current Style");
    EXPECT_EQ(bind.title, "Dictation key");
    EXPECT_EQ(bind.id(), "startRecording");
    EXPECT_EQ(bind.scope, KeyBindScope::always);
    EXPECT_EQ(dictationBind(PolishChoice::apple()).detail, "Record, then polish in the current Style");
}

// readiness joins an optional install state with the language state, and a missing state reads as
// checking. The language only changes the result for a built-in engine: checking, installing,
// failed and needing install map to checking, downloading, downloadFailed and needsDownload. An
// unavailable engine reads noEngine even while its language needs installing. continueReason turns
// the readiness and a subject into the sentence, and ready gives no reason.
TEST(OnboardingFlow, ReadinessAndItsReasons)
{
    const std::string parakeet = "Parakeet";
    struct Case {
        std::optional<State> state;
        Language language;
        EngineReadiness readiness;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {std::nullopt, Language::ready(), EngineReadiness::checking, "Checking which speech engines this computer has…"},
        {State::downloading({}), Language::ready(), EngineReadiness::downloading,
         "Continue unlocks when Parakeet has finished downloading."},
        {State::failed("x"), Language::ready(), EngineReadiness::downloadFailed,
         "Press Retry on the Transcription row to try the download again."},
        {State::notInstalled(), Language::ready(), EngineReadiness::needsDownload,
         "Press Download on the Transcription row — Parlane needs Parakeet to hear you."},
        {State::unavailable("x"), Language::needsInstall("French"), EngineReadiness::noEngine,
         "Continue needs a speech engine, and none can run on this computer. Skip to use Parlane without dictation."},
        {State::installed(), Language::ready(), EngineReadiness::ready, std::nullopt},
        {State::builtIn(), Language::checking(), EngineReadiness::checking,
         "Checking which speech engines this computer has…"},
        {State::builtIn(), Language::installing("French"), EngineReadiness::downloading,
         "Continue unlocks when Parakeet has finished downloading."},
        {State::builtIn(), Language::failed("French"), EngineReadiness::downloadFailed,
         "Press Retry on the Transcription row to try the download again."},
    };
    for (const auto& c : cases) {
        const auto readiness = OnboardingFlow::readiness(c.state, c.language);
        // States are printed into the failure message, with "none" for a missing state.
        EXPECT_EQ(readiness, c.readiness) << (c.state ? ::testing::PrintToString(*c.state) : "none");
        EXPECT_EQ(continueReason(readiness, parakeet), c.reason);
    }

    // A built-in engine whose language needs installing reads as needsDownload, and the subject
    // becomes the engine's language phrase inside the Download sentence.
    const auto english = Language::needsInstall("English (United States)");
    EXPECT_EQ(readiness(State::builtIn(), english), EngineReadiness::needsDownload);
    EXPECT_EQ(languageSubject("Apple Speech", english), "Apple Speech's English (United States) language");
    EXPECT_EQ(continueReason(EngineReadiness::needsDownload, languageSubject("Apple Speech", english)),
              "Press Download on the Transcription row — Parlane needs Apple Speech's English (United States) "
              "language to hear you.");
    // The language only enters the subject while it needs installing; with no engine name the
    // subject is "the model".
    EXPECT_EQ(languageSubject("Apple Speech", Language::checking()), "Apple Speech");
    EXPECT_EQ(languageSubject(std::nullopt, english), "the model");
    EXPECT_EQ(languageName(platform::Locale::fromIdentifier("en_US")), "English (United States)");
    // A locale with no display name falls back to its identifier, so "C" stays "C".
    EXPECT_EQ(languageName(platform::Locale::fromIdentifier("C")), "C") << "no display name: the bare identifier";
}

// engineStatus builds the sentence from the engine name, the size text, the install state and the
// language. An unavailable reason that opens with the engine name as a whole word has that name
// swapped for "it". "Parakeets are birds." keeps its first word, since "Parakeets" is not the bare
// name. The language changes the sentence only for a built-in engine.
TEST(OnboardingFlow, EngineStatusSentences)
{
    const auto english = "English (United States)";
    struct Case {
        State state;
        Language language;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {State::unavailable("needs macOS 26."), Language::ready(), "Parakeet can't run on this computer: needs macOS 26."},
        {State::unavailable("Parakeet is compiled for Apple's Core ML, which this system does not have."),
         Language::ready(),
         "Parakeet can't run on this computer: it is compiled for Apple's Core ML, which this system does not have."},
        {State::unavailable("Parakeets are birds."), Language::ready(),
         "Parakeet can't run on this computer: Parakeets are birds."},
        {State::downloading({}), Language::ready(),
         "Downloading Parakeet. You can grant the permissions below meanwhile."},
        {State::failed("The network went away."), Language::ready(),
         "Parakeet didn't download: The network went away."},
        {State::notInstalled(), Language::needsInstall(english),
         "Parakeet needs a one-time 1.2 GB download before Parlane can hear you."},
        {State::installed(), Language::ready(), "Parakeet is installed. Switch engines any time on the Models screen."},
        {State::builtIn(), Language::needsInstall(english),
         "Parakeet is built into macOS, but needs English (United States) — a one-time download from Apple — before "
         "it can hear you."},
        {State::builtIn(), Language::installing(english),
         "Downloading English (United States) for Parakeet. You can grant the permissions below meanwhile."},
        {State::builtIn(), Language::failed(english),
         "Parakeet couldn't download English (United States). Check your internet connection and press Retry."},
        {State::builtIn(), Language::checking(), "Parakeet, built into macOS. Checking it has your language…"},
        {State::builtIn(), Language::ready(),
         "Parakeet, built into macOS — nothing to download. Switch engines any time on the Models screen."},
    };
    // sizeText(1'200'000'000) renders as "1.2 GB", which is the size in the download sentence.
    for (const auto& c : cases)
        EXPECT_EQ(engineStatus("Parakeet", sizeText(1'200'000'000), c.state, c.language), c.sentence);
    // A zero size renders as an em dash, so the sentence reads "a one-time — download"; a negative
    // size does the same, and a single byte is "1 byte".
    EXPECT_EQ(engineStatus("Parakeet", sizeText(0), State::notInstalled(), Language::ready()),
              "Parakeet needs a one-time — download before Parlane can hear you.");
    EXPECT_EQ(sizeText(-5), "—");
    EXPECT_EQ(sizeText(1), "1 byte");
}

// permissionsNote takes microphone access, accessibility trust, readiness and whether a tray is
// shown. An undetermined microphone says the first take will check. Granted with trust says the
// take goes straight through. Granted without trust explains the clipboard and mentions the tray
// only when one shows. Denied says takes are refused until the microphone is on.
TEST(OnboardingFlow, PermissionsNoteAndFirstTakeCopy)
{
    // Only a desktop that shows a tray is told of it.
    const std::vector<std::tuple<Access, bool, bool, std::string>> notes{
        {Access::undetermined, true, true,
         "You can finish without these. If you skip the microphone, Parlane checks for one the first time you start a "
         "take."},
        {Access::granted, true, true,
         "You're set — your first take won't be interrupted, and the text will paste where you were typing."},
        {Access::granted, false, true,
         "You can finish without it. Until it's on, your text is left on the clipboard for you to paste, and the tray "
         "will remind you."},
        {Access::granted, false, false,
         "You can finish without it. Until it's on, your text is left on the clipboard for you to paste."},
        {Access::denied, true, false,
         "You can finish without these, but takes will be refused until the microphone is on. The Behaviors screen "
         "will remind you."},
    };
    // Every row is checked twice: with ready it gives its note, and with noEngine it gives no note
    // at all.
    for (const auto& [microphone, trusted, tray, text] : notes) {
        EXPECT_EQ(permissionsNote(microphone, trusted, EngineReadiness::ready, tray), text);
        // Where no speech engine runs, nothing is finished and no take starts.
        EXPECT_EQ(permissionsNote(microphone, trusted, EngineReadiness::noEngine, tray), std::nullopt);
    }

    // An empty key text asks for a key and names the tray or the studio window's record button by
    // the tray flag. A key text is set into both the title and the body.
    EXPECT_EQ(firstTakeCopy("", true), (FirstTakeCopy{"Give dictation a key",
                                                      "Click the row below and press the keys you want. Until then, "
                                                      "start a take from the Parlane tray icon."}));
    EXPECT_EQ(firstTakeCopy("", false), (FirstTakeCopy{"Give dictation a key",
                                                       "Click the row below and press the keys you want. Until then, "
                                                       "start a take from the studio window's record button."}));
    EXPECT_EQ(firstTakeCopy("Alt+Space", false),
              (FirstTakeCopy{"Press Alt+Space and talk", "In any app, click where the words should go, press "
                                                         "Alt+Space, talk, and press it again. Parlane pastes what you "
                                                         "said right there."}));
}

// keyRowRefusal takes the row's chord and its text, the other bind, the other bind's chord, the
// availability probe and the tray flag. No chord gives the "No key yet" sentence, ending on the
// tray or the studio window. The same chord as the other bind names that bind's title. A probe of
// false reports the key as held elsewhere, while a probe not yet run refuses nothing. With no
// other bind or no other chord there is nothing to clash with.
TEST(OnboardingFlow, KeyRowAndRebindRefusals)
{
    // Later lines read the bind's id and title, so the test stops here if there is none.
    const auto transcriptOnly = transcriptOnlyBind();
    ASSERT_TRUE(transcriptOnly);
    EXPECT_EQ(transcriptOnly->id(), "startTranscriptOnly");
    const KeyChord other{carbon::key::space, carbon::optionKey | carbon::shiftKey};

    EXPECT_EQ(keyRowRefusal(std::nullopt, "", transcriptOnly, other, false, true),
              "No key yet — click to give it one, or start takes from the tray.");
    EXPECT_EQ(keyRowRefusal(std::nullopt, "", transcriptOnly, other, false, false),
              "No key yet — click to give it one, or start takes from the studio window.");
    EXPECT_EQ(keyRowRefusal(optionSpace, "Alt+Space", transcriptOnly, optionSpace, true, true),
              "Alt+Space is also set for “" + transcriptOnly->title + "”. Give one of them a different key.");
    EXPECT_EQ(keyRowRefusal(optionSpace, "Alt+Space", transcriptOnly, other, false, true),
              "Alt+Space is unavailable — the desktop or another app already holds it, so it would never start a "
              "take. Click to choose another.");
    EXPECT_EQ(keyRowRefusal(optionSpace, "Alt+Space", transcriptOnly, other, std::nullopt, true), std::nullopt)
        << "no probe yet counts as available";
    EXPECT_EQ(keyRowRefusal(optionSpace, "Alt+Space", transcriptOnly, std::nullopt, true, true), std::nullopt);
    EXPECT_EQ(keyRowRefusal(optionSpace, "Alt+Space", std::nullopt, optionSpace, true, true), std::nullopt);

    // rebindRefusal maps the assignment result: assigned refuses nothing, unavailable says the
    // chord is held elsewhere, and takenBy names the current holder.
    EXPECT_EQ(rebindRefusal(ChordAssignment::assigned(), "Alt+Space"), std::nullopt);
    EXPECT_EQ(rebindRefusal(ChordAssignment::unavailable(), "Alt+Space"),
              "Alt+Space is unavailable — the desktop or another app already holds it.");
    EXPECT_EQ(rebindRefusal(ChordAssignment::takenBy("Finish and polish"), "Enter"),
              "Enter already belongs to Finish and polish.");
}

// No record gives no warm-up. The "apple" provider warms the system engine whatever model id is
// stored. A local provider warms its selected model, or nothing when that id is empty.
TEST(OnboardingFlow, WarmUpEngineFromThePreferences)
{
    EXPECT_EQ(warmUpEngine(nullptr), std::nullopt);
    UserPreferences apple;
    apple.setSttProvider("apple");
    apple.setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    EXPECT_EQ(warmUpEngine(&apple), TranscriptionWarmUp::apple());
    UserPreferences localEmpty;
    localEmpty.setSttProvider("local");
    localEmpty.setSelectedSTTModelID("");
    EXPECT_EQ(warmUpEngine(&localEmpty), std::nullopt);
    UserPreferences local;
    local.setSttProvider("local");
    local.setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    EXPECT_EQ(warmUpEngine(&local), TranscriptionWarmUp::local("parakeet-tdt-0.6b-v3"));
}

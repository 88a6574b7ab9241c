/*
 * Tests one dictation take's polish bookkeeping and dictionary pass, and the export, decode and
 * write of polish history. take builds a session whose raw transcript is always "raw words",
 * varying only the edited text, polished text and time; afterPolishing builds a word replacement
 * from heard to meant. The polish tests call recordPolish and recordRepolish in turn on one
 * session, so each step is checked against what the step before it left.
 */
#include "model/DictationSession.h"
#include "model/PolishHistoryEntry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace parlane;
using parlane::platform::TimePoint;
using parlane::platform::Uuid;
namespace fs = std::filesystem;

namespace {

// polished defaults to empty, which the tests below treat as a take that was never polished.
std::shared_ptr<DictationSession> take(std::string edited, std::string polished = "", TimePoint at = {})
{
    return std::make_shared<DictationSession>(Uuid::random(), at, 3.0, std::nullopt, "raw words", std::move(polished),
                                              std::move(edited), "stt", std::nullopt, "en-US",
                                              std::vector<std::string>{}, false);
}

std::shared_ptr<WordReplacement> afterPolishing(std::string heard, std::string meant)
{
    return std::make_shared<WordReplacement>(std::move(heard), std::move(meant), true, false, false);
}

} // namespace

TEST(DictationSession, RecordPolishWritesTheAttemptAndIgnoresBlankText)
{
    auto session = take("hello");
    // The reason is stored as its raw name, and the style's id and display name are copied.
    session->recordPolish(PolishOutcome::fellBack("hello", PolishFallbackReason::timedOut, "why"), "qwen",
                          Style::email());
    EXPECT_EQ(session->polishedText(), "hello");
    EXPECT_EQ(session->polishDidFallBack(), true);
    EXPECT_EQ(session->polishFallbackReason(), "timedOut");
    EXPECT_EQ(session->polishFallbackDetail(), "why");
    EXPECT_EQ(session->styleID(), "email");
    EXPECT_EQ(session->styleName(), "Email");

    // Blank text: nothing changes, not even the fallback fields.
    session->recordPolish(PolishOutcome::fellBack(" \n\t", PolishFallbackReason::cancelled), std::nullopt,
                          Style::magic());
    EXPECT_EQ(session->polishFallbackReason(), "timedOut");
    EXPECT_EQ(session->polishModelID(), "qwen");
    EXPECT_EQ(session->styleID(), "email");

    // Accepted after a fallback: reason and detail cleared; no Style keeps the Style fields; no id clears it.
    session->recordPolish(PolishOutcome::accepted("  Hello.\n"), std::nullopt, std::nullopt);
    // Worked: "  Hello.\n" is trimmed to "Hello.", which is written to both the polished and the
    // edited text.
    EXPECT_EQ(session->polishedText(), "Hello.");
    EXPECT_EQ(session->editedText(), "Hello.");
    EXPECT_EQ(session->polishDidFallBack(), false);
    EXPECT_EQ(session->polishFallbackReason(), std::nullopt);
    EXPECT_EQ(session->polishFallbackDetail(), std::nullopt);
    EXPECT_EQ(session->polishModelID(), std::nullopt);
    EXPECT_EQ(session->styleID(), "email");
}

TEST(DictationSession, ARepolishThatFallsBackKeepsAPolishTheTakeHolds)
{
    // An engine-unavailable fallback whose text is the raw transcript, reused for both takes
    // below.
    const auto fellBack = PolishOutcome::fellBack("raw words", PolishFallbackReason::engineUnavailable, "why");

    auto polished = take("Dear Sam, raw words.");
    polished->recordPolish(PolishOutcome::accepted("Dear Sam, raw words."), "qwen", Style::email());
    // A fallback over a take that already holds a polish keeps that polish's text, model and style
    // and shows it as not fallen back, while still recording why the rewrite failed.
    polished->recordRepolish(fellBack, "other", Style::magic());
    EXPECT_EQ(polished->polishedText(), "Dear Sam, raw words.");
    EXPECT_EQ(polished->editedText(), "Dear Sam, raw words.");
    EXPECT_EQ(polished->polishModelID(), "qwen");
    EXPECT_EQ(polished->styleID(), "email");
    EXPECT_EQ(polished->styleName(), "Email");
    EXPECT_EQ(polished->polishDidFallBack(), false) << "still shown as the earlier polish";
    EXPECT_EQ(polished->polishFallbackReason(), "engineUnavailable");
    EXPECT_EQ(polished->polishFallbackDetail(), "why");

    // A rewrite that is accepted replaces it, as a first polish would.
    polished->recordRepolish(PolishOutcome::accepted("Raw words."), "other", Style::magic());
    EXPECT_EQ(polished->polishedText(), "Raw words.");
    EXPECT_EQ(polished->polishModelID(), "other");
    EXPECT_EQ(polished->styleID(), "magic");
    EXPECT_EQ(polished->polishDidFallBack(), false);
    EXPECT_EQ(polished->polishFallbackReason(), std::nullopt);

    // With nothing polished before, the fallback writes the transcript as a first polish would.
    auto draft = take("raw words");
    draft->recordRepolish(fellBack, "other", Style::magic());
    EXPECT_EQ(draft->polishedText(), "raw words");
    EXPECT_EQ(draft->polishModelID(), "other");
    EXPECT_EQ(draft->styleID(), "magic");
    EXPECT_EQ(draft->polishFallbackReason(), "engineUnavailable");
}

TEST(DictationSession, ApplyDictionaryFollowsThePolishedText)
{
    const std::vector<std::shared_ptr<WordReplacement>> list = {afterPolishing("cat", "dog")};

    // A take never polished: the replacement changes the edited text only and, with the second
    // argument true, counts one hit and stamps the match time.
    auto neverPolished = take("a cat");
    neverPolished->applyDictionary(list, true);
    EXPECT_EQ(neverPolished->editedText(), "a dog");
    EXPECT_EQ(neverPolished->polishedText(), "");
    EXPECT_EQ(list[0]->hitCount(), 1);
    EXPECT_TRUE(list[0]->lastMatchedAt());

    auto same = take("the cat", "the cat");
    // Edited and polished text are the same, so both are rewritten; false records no hit.
    same->applyDictionary(list, false);
    EXPECT_EQ(same->polishedText(), "the dog");
    EXPECT_EQ(same->editedText(), "the dog");
    EXPECT_EQ(list[0]->hitCount(), 1); // no hits recorded

    auto differ = take("my cat", "the cat");
    // Edited text differs from the polished, so only the edited text changes; this match is the
    // second hit.
    differ->applyDictionary(list, true);
    EXPECT_EQ(differ->polishedText(), "the cat");
    EXPECT_EQ(differ->editedText(), "my dog");

    auto noMatch = take("a bird", "a bird");
    noMatch->applyDictionary(list, true);
    EXPECT_EQ(noMatch->editedText(), "a bird");
    // Worked: hits from neverPolished and differ make 2; same recorded none and noMatch found
    // nothing.
    EXPECT_EQ(list[0]->hitCount(), 2);
}

TEST(DictationSession, FallbackReasonAndStyleDisplayName)
{
    auto session = take("x");
    EXPECT_EQ(session->fallbackReason(), std::nullopt);
    session->setPolishFallbackReason("engineUnavailable");
    // The raw reason must match a case name exactly, so "EngineUnavailable" gives nullopt.
    EXPECT_EQ(session->fallbackReason(), PolishFallbackReason::engineUnavailable);
    session->setPolishFallbackReason("EngineUnavailable");
    EXPECT_EQ(session->fallbackReason(), std::nullopt);

    EXPECT_EQ(session->styleDisplayName(), "—");
    session->setPolishSkipped(true);
    // A skipped polish reads as Verbatim.
    EXPECT_EQ(session->styleDisplayName(), "Verbatim");
    session->setPolishSkipped(false);
    session->setStyleID("4F1C2D3E-0000-4000-8000-000000000000");
    // An id that names no built-in and has no stored name also gives the dash.
    EXPECT_EQ(session->styleDisplayName(), "—");
    session->setStyleID("plain");
    session->setStyleName("");
    // A built-in id with an empty stored name shows that built-in's name; a non-empty stored name
    // wins over it.
    EXPECT_EQ(session->styleDisplayName(), "Note");
    session->setStyleName("Mine");
    EXPECT_EQ(session->styleDisplayName(), "Mine");
}

TEST(PolishHistory, ExportsPolishedTakesNewestFirst)
{
    const TimePoint early{std::chrono::seconds(1'700'000'000)};
    // One day (86 400 s) and 750 ms after early; the export writes whole seconds, so the fraction
    // does not appear.
    const TimePoint late{std::chrono::seconds(1'700'086'400) + std::chrono::milliseconds(750)};
    auto older = take("x", "Older / text", early);
    auto newer = take("y", "Newer \"quoted\"\nline", late);
    newer->setPolishModelID("qwen3-1.7b");
    auto unpolished = take("z", "", late);
    // Worked: of three takes, unpolished has empty polished text and is left out, and newer comes
    // first although it was passed last.
    const std::string json = encodePolishHistory({older, unpolished, newer});
    // Keys are in alphabetical order, polishModelID is omitted when absent, and quotes, the
    // newline and the slash are escaped.
    EXPECT_EQ(json,
              "[\n"
              "  {\n"
              "    \"createdAt\" : \"2023-11-15T22:13:20Z\",\n"
              "    \"polishedText\" : \"Newer \\\"quoted\\\"\\nline\",\n"
              "    \"polishModelID\" : \"qwen3-1.7b\",\n"
              "    \"rawTranscript\" : \"raw words\"\n"
              "  },\n"
              "  {\n"
              "    \"createdAt\" : \"2023-11-14T22:13:20Z\",\n"
              "    \"polishedText\" : \"Older \\/ text\",\n"
              "    \"rawTranscript\" : \"raw words\"\n"
              "  }\n"
              "]");

    // Decoding ignores the unknown key "x" and reads a null model id as absent.
    const auto decoded = PolishHistoryEntry::decode(
        R"({"createdAt":"2023-11-14T22:13:20Z","rawTranscript":"r","polishedText":"p","polishModelID":null,"x":1})");
    EXPECT_EQ(decoded, (PolishHistoryEntry{early, "r", "p", std::nullopt}));
    // A missing polishedText, or one of the wrong type, throws PolishHistoryDecodingError.
    EXPECT_THROW(PolishHistoryEntry::decode(R"({"createdAt":"2023-11-14T22:13:20Z","rawTranscript":"r"})"),
                 PolishHistoryDecodingError);
    EXPECT_THROW(PolishHistoryEntry::decode(R"({"createdAt":"2023-11-14T22:13:20Z","rawTranscript":"r",
                                                "polishedText":3})"),
                 PolishHistoryDecodingError);
}

TEST(PolishHistory, UnwritableDestinationLeavesNoFile)
{
    parlane::testing::TempDir dir;
    const auto ok = dir / "parlane-polish-history.json";
    // A successful write leaves a JSON array at the destination.
    writePolishHistory({take("x", "p")}, ok);
    std::ifstream in(ok);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 1), "[");

    // A folder in the way: the write fails and no temporary file is left beside it.
    const auto taken = dir / "taken.json";
    fs::create_directory(taken);
    // With a folder at the destination the write throws.
    EXPECT_THROW(writePolishHistory({take("x", "p")}, taken), fs::filesystem_error);
    // Exactly two entries remain in the folder, the earlier file and the blocking folder, so no
    // temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // A destination inside a folder that does not exist also throws.
    EXPECT_THROW(writePolishHistory({take("x", "p")}, dir / "missing" / "out.json"), fs::filesystem_error);
}

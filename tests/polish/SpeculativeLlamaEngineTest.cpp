/*
 * Tests the llama-backed local engine, which decodes greedily or speculatively with drafts from
 * prompt lookup, together with its prefix cache and the session, thread-count and idle-processor
 * helpers beneath it. The fixture loads one tiny test model for all its tests, so the engine's
 * prefix entry carries from test to test; each test that uses the cache builds its own system
 * text. Runs are pulled piece by piece with next(), and starting a run ends any older run on the
 * same engine.
 */
#include "polish/SpeculativeLlamaEngine.h"

#include "polish/IdleProcessors.h"
#include "polish/LlamaSession.h"
#include "polish/LocalLlmClient.h"
#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace parlane {
namespace {

using Engine = SpeculativeLlamaEngine;
using Outcome = PolishPrefixCache::Outcome;

// Longest key 4, shortest 1, and at most 24 drafted tokens per pass.
const PromptLookup::Settings kPolishLookup{4, 1, 24};

const std::vector<PolishExample> kExamples{{"um so hi there", "Hi there."}};

// The part of every prompt before the transcript; the prefix cache reuses decoded state for this
// text.
std::string prefixText(const std::string& system)
{
    return PolishPromptBuilder::promptPrefix(system, kExamples);
}

std::string promptText(const std::string& system, const std::string& transcript)
{
    return PolishPromptBuilder::fullPrompt(system, kExamples, transcript, false);
}

// The cache key is the model id, the system text with the examples, and the example language, sent
// along with the prefix text it stands for.
PolishPrefixCache::Request request(const std::string& system, ExampleLanguage language = ExampleLanguage::english)
{
    return {{"tiny", {system, kExamples}, language}, prefixText(system)};
}

// Stops at the end of the run or after limit pieces, so a run can be compared with an expected
// list without decoding past it.
std::vector<std::string> collect(Engine::Run& run, size_t limit = 48)
{
    std::vector<std::string> pieces;
    while (pieces.size() < limit) {
        auto piece = run.next();
        if (!piece)
            break;
        pieces.push_back(*piece);
    }
    return pieces;
}

std::string join(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const auto& p : pieces)
        text += p;
    return text;
}

class SpeculativeLlamaEngineTest : public ::testing::Test {
protected:
    // Loaded once per suite, so all tests of the fixture share the prefix cache state.
    static void SetUpTestSuite()
    {
        engine_ = Engine::create(testing::tinyQwen3Model(), testing::tinyModelParameters());
    }
    static void TearDownTestSuite() { engine_.reset(); }
    static std::shared_ptr<Engine> engine_;
};
std::shared_ptr<Engine> SpeculativeLlamaEngineTest::engine_;

TEST_F(SpeculativeLlamaEngineTest, SpeculativeOutputEqualsGreedyOutputTokenForToken)
{
    const std::string transcript = "so um I think we should meet on Thursday to go over the draft";
    const std::string prompt = promptText("Rewrite the transcript.", transcript);
    auto greedy = engine_->start(prompt, transcript, Engine::Decoding::greedy(), std::nullopt);
    const auto expected = collect(*greedy, 40);
    ASSERT_FALSE(expected.empty());
    // Greedy decoding never drafts.
    EXPECT_EQ(greedy->stats().draftedTokens, 0);
    greedy.reset();

    // The random model never copies the transcript, so the test also feeds it its own output as lookup
    // source (as a polish copies the transcript): drafts are then long and mostly right. Neither source
    // may change the text.
    for (const std::string& source : {transcript, join(expected)}) {
        auto speculative = engine_->start(prompt, source, Engine::Decoding::speculative(kPolishLookup), std::nullopt);
        // Collecting exactly expected.size() pieces compares the same span as the greedy run.
        EXPECT_EQ(collect(*speculative, expected.size()), expected);
        if (source != transcript) {
            EXPECT_GT(speculative->stats().acceptedTokens, 0);
            // One pass per token after the first would be expected.size() - 1 passes; accepted
            // drafts must need fewer.
            EXPECT_LT(speculative->stats().passes, int(expected.size()) - 1);
        }
    }
}

TEST_F(SpeculativeLlamaEngineTest, PrefixIsFilledThenHitAndChangedKeysFill)
{
    const std::string system = "You clean up dictated text. Keep every idea.";
    // Counts the prefix's tokens by tokenizing it with one extra character and taking one token
    // off for it; the run is never pulled.
    const auto prefixTokens = [&] {
        auto run = engine_->start(prefixText(system) + "x", "", Engine::Decoding::greedy(), std::nullopt);
        return run->stats().promptTokens - 1;
    }();

    auto first =
        engine_->start(promptText(system, "first take"), "first take", Engine::Decoding::greedy(), request(system));
    // The first request with this key decodes the prefix and stores it, reusing nothing.
    EXPECT_EQ(first->stats().prefixCache, Outcome::fill);
    EXPECT_EQ(first->stats().reusedPrefixTokens, 0);
    const auto fresh = collect(*first, 12);
    first.reset();

    auto second =
        engine_->start(promptText(system, "first take"), "first take", Engine::Decoding::greedy(), request(system));
    EXPECT_EQ(second->stats().prefixCache, Outcome::hit);
    // The same key reuses every prefix token, and the output must match the fresh run.
    EXPECT_EQ(second->stats().reusedPrefixTokens, prefixTokens);
    EXPECT_EQ(collect(*second, 12), fresh) << "reusing the prefix state must not change the output";
    second.reset();

    auto portuguese = engine_->start(promptText(system, "second take"), "", Engine::Decoding::greedy(),
                                     request(system, ExampleLanguage::portuguese));
    // Only the language differs, yet the key no longer matches, so the prefix is filled again.
    EXPECT_EQ(portuguese->stats().prefixCache, Outcome::fill);
    portuguese.reset();

    auto noRequest = engine_->start(promptText(system, "third"), "", Engine::Decoding::greedy(), std::nullopt);
    // A run with no request turns the cache off and drops the stored entry, so the next request
    // fills even with an earlier key.
    EXPECT_EQ(noRequest->stats().prefixCache, Outcome::off);
    EXPECT_FALSE(engine_->prefixEntry());
    noRequest.reset();
    auto afterOff = engine_->start(promptText(system, "third"), "", Engine::Decoding::greedy(), request(system));
    EXPECT_EQ(afterOff->stats().prefixCache, Outcome::fill);
}

TEST_F(SpeculativeLlamaEngineTest, PromptOfContextSizeIsTooLongAndKeepsTheEntry)
{
    const std::string system = "Keep the entry.";
    // Fills the entry for this test's system text.
    engine_->start(promptText(system, "a"), "", Engine::Decoding::greedy(), request(system)).reset();
    // Counts the prefix's tokens; this run has no request, so it drops the entry.
    const int base =
        engine_->start(prefixText(system), "", Engine::Decoding::greedy(), std::nullopt)->stats().promptTokens;
    // Refills the entry the count just dropped, so the hit checked at the end shows that the
    // failed start kept it.
    engine_->start(promptText(system, "a"), "", Engine::Decoding::greedy(), request(system)).reset();

    // Each special marker is one token, so the prompt's length is exact.
    std::string longPrompt = prefixText(system);
    // Adds one marker token per slot left, making the prompt exactly the context length, 8192
    // here; a prompt that fills the whole context is rejected.
    for (int i = base; i < LocalModelParameters::polish().contextLength; ++i)
        longPrompt += "<|im_start|>";
    try {
        engine_->start(longPrompt, "", Engine::Decoding::greedy(), request(system));
        FAIL() << "expected promptTooLong";
    } catch (const Engine::EngineError& error) {
        // The error carries the prompt's token count and the context size.
        EXPECT_EQ(error, Engine::EngineError::promptTooLong(8192, 8192));
        EXPECT_STREQ(error.what(), "promptTooLong(tokens: 8192, context: 8192)");
    }
    auto next = engine_->start(promptText(system, "a"), "", Engine::Decoding::greedy(), request(system));
    // The failed start left the stored prefix in place.
    EXPECT_EQ(next->stats().prefixCache, Outcome::hit);
}

TEST_F(SpeculativeLlamaEngineTest, NewerRunEndsTheOlderWithItsReadyPiecesAndStopEndsAtOnce)
{
    const std::string transcript = "the quarterly numbers look fine";
    const std::string prompt = promptText("Rewrite.", transcript);
    auto copySource = engine_->start(prompt, "", Engine::Decoding::greedy(), std::nullopt);
    // The greedy output serves as the lookup source, so drafts get accepted.
    const auto expected = collect(*copySource, 30);
    copySource.reset();

    // A fully accepted draft leaves several pieces ready after one step.
    auto first = engine_->start(prompt, join(expected), Engine::Decoding::speculative(kPolishLookup), std::nullopt);
    ASSERT_TRUE(first->next()); // first token
    ASSERT_TRUE(first->next()); // one verification pass
    const int passes = first->stats().passes;
    // Two pieces have been handed out; the rest of what that pass accepted is ready but not yet
    // returned.
    const int ready = first->stats().generatedTokens - 2;
    ASSERT_GT(ready, 0);

    // Starting this run ends the first one: the first hands out only its ready pieces, decodes
    // nothing more, then ends.
    auto second = engine_->start(prompt, "", Engine::Decoding::greedy(), std::nullopt);
    EXPECT_EQ(int(collect(*first).size()), ready);
    EXPECT_EQ(first->stats().passes, passes) << "a stale run must not decode";
    EXPECT_FALSE(first->next());

    std::stop_source stop;
    // The first piece comes while no stop is requested; after the request, next() ends at once and
    // no further token is generated.
    ASSERT_TRUE(second->next(stop.get_token()));
    stop.request_stop();
    EXPECT_FALSE(second->next(stop.get_token()));
    EXPECT_EQ(second->stats().generatedTokens, 1);
}

// Drafts shrink to the room left in the context: a speculative run reaches the context's end exactly where a
// greedy one does, with the same pieces, and both then fail to decode.
TEST(SpeculativeLlamaEngineContextEnd, DraftsShrinkToTheRoomLeft)
{
    auto parameters = testing::tinyModelParameters();
    parameters.contextLength = 256; // llama.cpp rounds context sizes up to a multiple of 256
    auto small = Engine::create(testing::tinyQwen3Model(), parameters);
    const std::string prompt = "<|im_start|>user\nwrite<|im_end|>\n<|im_start|>assistant\n";
    // Reads until the run ends or decoding fails because the context is full, which is the only
    // error expected.
    const auto drain = [](Engine::Run& run) {
        std::vector<std::string> pieces;
        try {
            while (auto piece = run.next())
                pieces.push_back(*piece);
        } catch (const Engine::EngineError& error) {
            EXPECT_EQ(error.kind(), LlamaError::Kind::decodeFailed);
        }
        return pieces;
    };
    auto greedy = small->start(prompt, "", Engine::Decoding::greedy(), std::nullopt);
    const auto expected = drain(*greedy);
    // Each context slot after the prompt yields one piece, plus one more for the last piece, hence
    // the + 1: a 20-token prompt would give 256 - 20 + 1 = 237 pieces.
    EXPECT_EQ(int(expected.size()), parameters.contextLength - greedy->stats().promptTokens + 1);
    greedy.reset();

    auto speculative = small->start(prompt, join(expected), Engine::Decoding::speculative(kPolishLookup), std::nullopt);
    // The speculative run must give the same pieces and fail at the same point, with some drafts
    // accepted along the way.
    EXPECT_EQ(drain(*speculative), expected);
    EXPECT_GT(speculative->stats().acceptedTokens, 0);
}

TEST(LlamaSessionPieces, TokenEndingMidCharacterYieldsEmptyThenTheWholeCharacter)
{
    LlamaSession session(testing::tinyQwen3Model(), testing::tinyModelParameters(), LlamaSession::FinalStage::greedy,
                         64);
    // The byte-level vocabulary spells this rare character with several tokens.
    const std::string character = "\xF0\xA0\x80\x8B";
    const auto tokens = session.tokenize(character);
    ASSERT_GE(tokens.size(), 2u);
    // The joiner holds the bytes of an unfinished UTF-8 character and returns an empty piece until
    // the character is complete.
    Utf8PieceJoiner joiner;
    std::vector<std::string> pieces;
    for (const auto token : tokens) {
        std::string bytes;
        session.appendPiece(token, bytes);
        pieces.push_back(joiner.append(bytes));
    }
    EXPECT_EQ(pieces.back(), character);
    pieces.pop_back();
    for (const auto& piece : pieces)
        EXPECT_EQ(piece, "");
}

TEST(LlamaSessionThreads, AGivenCountStaysAndWithoutOneARunTakesTheIdleProcessors)
{
    auto given = testing::tinyModelParameters();
    given.threadCount = 3;
    auto unset = testing::tinyModelParameters();
    unset.threadCount.reset();
    LlamaSession fixed(testing::tinyQwen3Model(), given, LlamaSession::FinalStage::greedy, 64);
    LlamaSession fitted(testing::tinyQwen3Model(), unset, LlamaSession::FinalStage::greedy, 64);
    // Without a given count, the session starts with the thread count for the available processors
    // and an unknown idle count.
    EXPECT_EQ(llama_n_threads(fitted.context()), localThreadCount(availableProcessors(), std::nullopt));

    // On two processors that other work keeps busy, one thread.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    std::vector<int> cpus;
    // Takes the first two processors this process may run on.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            cpus.push_back(cpu);
        }
    std::atomic<bool> spinning{true};
    std::vector<std::jthread> others;
    for (const int cpu : cpus)
        others.emplace_back([cpu, &spinning] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            while (spinning.load(std::memory_order_relaxed)) {
            }
        });
    // Fitting runs on a thread limited to the two busy processors, so the idle count it reads
    // covers only them.
    std::jthread([&] {
        sched_setaffinity(0, sizeof two, &two);
        fixed.fitThreadsToIdleProcessors();
        fitted.fitThreadsToIdleProcessors();
    }).join();
    spinning = false;
    // Clearing the jthreads joins the spinners.
    others.clear();
    // A given count survives fitting. The unset one drops to 1 because neither processor was idle,
    // and the batch thread count follows.
    EXPECT_EQ(llama_n_threads(fixed.context()), 3);
    EXPECT_EQ(llama_n_threads_batch(fixed.context()), 3);
    EXPECT_EQ(llama_n_threads(fitted.context()), 1);
    EXPECT_EQ(llama_n_threads_batch(fitted.context()), 1);
}

TEST(LlamaModelLoad, MissingOrCorruptFileFailsNamingTheFileOnBothRoads)
{
    const auto folder = std::filesystem::temp_directory_path() / "parlane-engine-load-test";
    std::filesystem::create_directories(folder);
    const auto corrupt = folder / "corrupt.gguf";
    // A file whose content does not load as a model.
    std::ofstream(corrupt) << "GGUF but not really";
    const std::vector<std::function<void(const std::filesystem::path&)>> loaders{
        [](const auto& file) { Engine::create(file, LocalModelParameters::polish()); },
        [](const auto& file) { LocalLlmClient::create(file, LocalModelParameters::polish()); },
    };
    for (const auto& load : loaders) {
        for (const auto& file : {folder / "missing.gguf", corrupt}) {
            try {
                load(file);
                ADD_FAILURE() << "expected modelLoadFailed for " << file;
            } catch (const LlamaError& error) {
                // Both loaders report the bare file name, not the full path, in the error and in
                // its message.
                EXPECT_EQ(error, LlamaError::modelLoadFailed(file.filename().string()));
                EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos);
            }
        }
    }
    // Only non-fatal checks run before this, so the folder is removed even when a check fails.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace parlane

// Table of how many threads to run. A known idle count is kept between 1 and 8, and an unknown one
// means all processors but two, at least 1 and at most 8. A quota of N processors' time caps the
// result at N. For example, 16 processors with 9 idle give 8, and 6 with the idle count unknown
// give 4.
TEST(LocalThreadCount, IdleProcessorsAtLeastOneAtMostEightElseAllButTwoNeverPastTheQuota)
{
    struct Case {
        int processors;
        std::optional<int> idle;
        int threads;
        std::optional<int> quota = std::nullopt;
    };
    // The last six under a CPU quota of that many processors' time.
    const Case cases[] = {
        {6, 6, 6}, {6, 5, 5}, {6, 4, 4}, {6, 0, 1}, {2, 2, 2}, {1, 1, 1}, {16, 16, 8}, {16, 9, 8}, {16, 7, 7},
        {6, std::nullopt, 4}, {2, std::nullopt, 1}, {1, std::nullopt, 1}, {16, std::nullopt, 8}, {10, std::nullopt, 8},
        {8, 8, 2, 2}, {8, std::nullopt, 2, 2}, {8, 1, 1, 2}, {16, 16, 8, 12}, {8, 8, 8, 8}, {8, 0, 1, 1},
    };
    for (const auto& [processors, idle, threads, quota] : cases)
        EXPECT_EQ(parlane::localThreadCount(processors, idle, quota), threads)
            << processors << " processors, idle " << (idle ? std::to_string(*idle) : "unknown") << ", quota "
            << (quota ? std::to_string(*quota) : "none");
}

// countIdleProcessors compares two snapshots of per-processor tick counters and counts the
// processors in the mask whose idle plus I/O-wait ticks make up at least half of the look. The
// aggregate cpu line and non-cpu lines do not count as processors.
TEST(IdleProcessors, CountsTheMasksProcessorsIdleHalfTheLook)
{
    // user nice system idle iowait irq softirq steal; a look of 3 ticks.
    const std::string before = "cpu  900 0 90 800 10 0 0 0 0 0\n"
                               "cpu0 100 0 10 100 0 0 0 0 0 0\n"
                               "cpu1 100 0 10 100 0 0 0 0 0 0\n"
                               "cpu2 100 0 10 100 5 0 0 0 0 0\n"
                               "cpu3 100 0 10 100 0 0 0 0 0 0\n"
                               "cpu4 100 0 10 100 0 0 0 0 0 0\n"
                               "intr 1 2 3\n";
    // Against before: cpu0 (3 of 3) and cpu2 (2 of 3) count, while cpu1 (0) and cpu3 (1) fall
    // short, giving 2.
    const std::string after = "cpu  910 0 90 810 12 0 0 0 0 0\n"
                              "cpu0 100 0 10 103 0 0 0 0 0 0\n" // idle throughout
                              "cpu1 103 0 10 100 0 0 0 0 0 0\n" // busy throughout
                              "cpu2 101 0 10 101 6 0 0 0 0 0\n" // idle or waiting for I/O two ticks of three
                              "cpu3 102 0 10 101 0 0 0 0 0 0\n" // idle one tick of three
                              "cpu4 100 0 10 103 0 0 0 0 0 0\n"
                              "intr 1 2 3\n";
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int cpu : {0, 1, 2, 3, 5})
        CPU_SET(cpu, &mask);
    // cpu4 is idle but outside the mask; cpu5 is in the mask but not in the counters.
    EXPECT_EQ(parlane::countIdleProcessors(before, after, mask, 3.0), 2);

    cpu_set_t elsewhere;
    CPU_ZERO(&elsewhere);
    CPU_SET(7, &elsewhere);
    // No processor of the mask has counters, so the count is unknown rather than zero.
    EXPECT_EQ(parlane::countIdleProcessors(before, after, elsewhere, 3.0), std::nullopt);
    EXPECT_EQ(parlane::countIdleProcessors("", "", mask, 3.0), std::nullopt);
    // Counters that did not move across the look (a sandbox's) tell nothing: unknown, not all busy.
    EXPECT_EQ(parlane::countIdleProcessors(before, before, mask, 3.0), std::nullopt);
    // A counter that went backwards (a processor taken offline and back) is not idle.
    const std::string reset = "cpu0 100 0 10 103 0 0 0 0 0 0\n"
                              "cpu1 0 0 0 90 0 0 0 0 0 0\n";
    // cpu1's counters fell below their earlier values, so it is not idle. cpu2 and cpu3 have no
    // later line and are passed over, which leaves cpu0.
    EXPECT_EQ(parlane::countIdleProcessors(before, reset, mask, 3.0), 1);
}

TEST(IdleProcessors, TheMachinesOwnCountersNameTheProcessorsOfThisThread)
{
    // Reads the live counters for this thread's own processors; the count must lie between zero
    // and the available processors.
    const auto idle = parlane::idleProcessors();
    ASSERT_TRUE(idle.has_value());
    EXPECT_GE(*idle, 0);
    EXPECT_LE(*idle, parlane::availableProcessors());
}

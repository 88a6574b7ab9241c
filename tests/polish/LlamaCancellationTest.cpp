// A stop request aborts a long prefill inside llama.cpp (within the batch being decoded), on both local roads and
// through their awaitable face; the roads work normally afterwards.
#include "polish/LlamaSession.h"
#include "polish/LlamaTasks.h"
#include "polish/PolishPromptBuilder.h"
#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "support/Started.h"
#include "support/WaitUntil.h"
#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

#include <QThread>

namespace parlane {
namespace {

using Engine = SpeculativeLlamaEngine;
using testing::Started;
using testing::waitUntil;

// A prompt many batches long: every special marker is one token.
std::string longPrompt(int markers)
{
    std::string text = "<|im_start|>user\n";
    for (int i = 0; i < markers; ++i)
        text += "<|im_start|>";
    return text + "<|im_end|>\n<|im_start|>assistant\n";
}

std::stop_token requestedStop()
{
    std::stop_source source;
    source.request_stop();
    return source.get_token();
}

TEST(LlamaPrefillCancellation, AStoppedPrefillEndsWithinTheFirstBatch)
{
    auto parameters = testing::tinyModelParameters();
    parameters.batchSize = 32;
    LlamaSession session(testing::tinyQwen3Model(), parameters, LlamaSession::FinalStage::greedy, 32);
    const auto tokens = session.tokenize(longPrompt(600));
    ASSERT_GT(tokens.size(), 600u);
    EXPECT_THROW(session.decodePrompt(tokens, 0, requestedStop()), platform::CancellationError);
    EXPECT_LT(llama_memory_seq_pos_max(session.memory(), 0), 32) << "no batch after the first was decoded";

    // The same session decodes the whole prompt when nobody stops it.
    llama_memory_clear(session.memory(), true);
    session.decodePrompt(tokens, 0);
    EXPECT_EQ(llama_memory_seq_pos_max(session.memory(), 0), llama_pos(tokens.size() - 1));
}

TEST(LlamaPrefillCancellation, EngineAndClientEndAStoppedStartWithTheCancellationAndThenRunAsBefore)
{
    const auto parameters = testing::tinyModelParameters();
    const std::string system = "Rewrite the transcript.";
    const std::vector<PolishExample> examples{{"um so hi there", "Hi there."}};
    const std::string prompt = PolishPromptBuilder::fullPrompt(system, examples, "we meet on thursday", false);
    const PolishPrefixCache::Request request{{"tiny", {system, examples}, ExampleLanguage::english},
                                             PolishPromptBuilder::promptPrefix(system, examples)};
    const auto collect = [](Engine::Run& run) {
        std::vector<std::string> pieces;
        while (pieces.size() < 12)
            if (auto piece = run.next())
                pieces.push_back(*piece);
            else
                break;
        return pieces;
    };

    auto engine = Engine::create(testing::tinyQwen3Model(), parameters);
    const auto expected = collect(*engine->start(prompt, "", Engine::Decoding::greedy(), request));
    ASSERT_FALSE(expected.empty());
    EXPECT_THROW(engine->start(prompt, "", Engine::Decoding::greedy(), request, requestedStop()),
                 platform::CancellationError);
    EXPECT_FALSE(engine->prefixEntry()) << "a prefix the stopped run may have cut is not reused";
    auto after = engine->start(prompt, "", Engine::Decoding::greedy(), request);
    EXPECT_EQ(after->stats().prefixCache, PolishPrefixCache::Outcome::fill);
    EXPECT_EQ(collect(*after), expected);

    auto client = LocalLlmClient::create(testing::tinyQwen3Model(), parameters);
    EXPECT_THROW(client->stream(longPrompt(1000), requestedStop()), platform::CancellationError);
    auto stream = client->stream(prompt);
    EXPECT_TRUE(stream->next());
}

// The awaitable face gives what the blocking calls give, and a stop ends the prefill with the cancellation.
TEST(LlamaTasks, AwaitedCallsGiveTheBlockingResultsAndAStopCancelsThePrefill)
{
    const auto parameters = testing::tinyModelParameters();
    const std::string prompt = longPrompt(8);
    auto engine = Engine::create(testing::tinyQwen3Model(), parameters);
    std::vector<std::string> expected;
    {
        auto run = engine->start(prompt, "", Engine::Decoding::greedy(), std::nullopt);
        for (int i = 0; i < 6; ++i)
            expected.push_back(run->next().value_or("<end>"));
    }

    struct Seen {
        std::vector<std::string> pieces;
        bool stoppedStartCancelled = false;
        bool clientPiece = false;
    };
    auto work = [&]() -> QCoro::Task<Seen> {
        Seen seen;
        auto loaded = co_await loadSpeculativeEngine(testing::tinyQwen3Model(), parameters);
        auto run = co_await startSpeculativeRun(loaded, prompt, "", Engine::Decoding::greedy(), std::nullopt);
        for (int i = 0; i < 6; ++i)
            seen.pieces.push_back((co_await nextPiece(run)).value_or("<end>"));
        try {
            co_await startSpeculativeRun(loaded, prompt, "", Engine::Decoding::greedy(), std::nullopt, requestedStop());
        } catch (const platform::CancellationError&) {
            seen.stoppedStartCancelled = true;
        }
        auto client = co_await loadLocalLlmClient(testing::tinyQwen3Model(), parameters);
        auto stream = co_await openLocalLlmStream(client, prompt);
        seen.clientPiece = (co_await nextPiece(stream)).has_value();
        co_return seen;
    };
    Started worked(work());
    ASSERT_TRUE(waitUntil([&] { return worked.ended(); }, "the engine work"));
    const Seen seen = worked.get();
    EXPECT_EQ(seen.pieces, expected);
    EXPECT_TRUE(seen.stoppedStartCancelled);
    EXPECT_TRUE(seen.clientPiece);
}

} // namespace
} // namespace parlane

// A stop request aborts a long prefill inside llama.cpp (within the batch being decoded), on both local roads; the
// roads work normally afterwards.
#include "polish/LlamaSession.h"
#include "polish/LocalLlmClient.h"
#include "polish/PolishPromptBuilder.h"
#include "polish/SpeculativeLlamaEngine.h"
#include "platform/async/CancellationError.h"
#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using Engine = SpeculativeLlamaEngine;

// A prompt many batches long: every special marker is one token.
std::string longPrompt(int markers)
{
    // Each marker is expected to be one token, so 600 markers give more than 600 tokens, as the
    // test asserts.
    std::string text = "<|im_start|>user\n";
    for (int i = 0; i < markers; ++i)
        text += "<|im_start|>";
    return text + "<|im_end|>\n<|im_start|>assistant\n";
}

// The stop is requested before the token is returned, so any call given it sees a stop from the
// start.
std::stop_token requestedStop()
{
    std::stop_source source;
    source.request_stop();
    return source.get_token();
}

TEST(LlamaPrefillCancellation, AStoppedPrefillEndsWithinTheFirstBatch)
{
    auto parameters = testing::tinyModelParameters();
    // With batches of 32, a prompt of over 600 tokens spans many batches, so how far the memory
    // reaches shows when decoding stopped.
    parameters.batchSize = 32;
    LlamaSession session(testing::tinyQwen3Model(), parameters, LlamaSession::FinalStage::greedy, 32);
    const auto tokens = session.tokenize(longPrompt(600));
    ASSERT_GT(tokens.size(), 600u);
    EXPECT_THROW(session.decodePrompt(tokens, 0, requestedStop()), platform::CancellationError);
    // Positions start at 0, so a highest position below 32 means at most the first batch reached
    // the memory.
    EXPECT_LT(llama_memory_seq_pos_max(session.memory(), 0), 32) << "no batch after the first was decoded";

    // The same session decodes the whole prompt when nobody stops it.
    llama_memory_clear(session.memory(), true);
    // After the clear, the full decode must reach the last position, tokens.size() - 1.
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
        // Takes at most 12 pieces, ending early when next() yields nothing.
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
    // Same prompt and request as the first start; the only difference is the stop already
    // requested.
    EXPECT_THROW(engine->start(prompt, "", Engine::Decoding::greedy(), request, requestedStop()),
                 platform::CancellationError);
    EXPECT_FALSE(engine->prefixEntry()) << "a prefix the stopped run may have cut is not reused";
    auto after = engine->start(prompt, "", Engine::Decoding::greedy(), request);
    // The next start fills the prefix cache afresh and, decoding greedily, yields exactly the
    // pieces seen before the stop.
    EXPECT_EQ(after->stats().prefixCache, PolishPrefixCache::Outcome::fill);
    EXPECT_EQ(collect(*after), expected);

    auto client = LocalLlmClient::create(testing::tinyQwen3Model(), parameters);
    // The client throws the same cancellation for a long prompt, then streams a normal one.
    EXPECT_THROW(client->stream(longPrompt(1000), requestedStop()), platform::CancellationError);
    auto stream = client->stream(prompt);
    EXPECT_TRUE(stream->next());
}

} // namespace
} // namespace parlane

/*
 * Exercises one LocalLlmClient over the tiny model: a stream yields pieces, a newer stream ends
 * the older one, and a requested stop ends a stream. A prompt too long for the context throws
 * LlamaError without spoiling later streams.
 */
#include "polish/LocalLlmClient.h"

#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

const std::string kPrompt = "<|im_start|>system\nRewrite.<|im_end|>\n<|im_start|>user\nhello there<|im_end|>\n"
                            "<|im_start|>assistant\n";

TEST(LocalLlmClient, StreamsPiecesAndANewerStreamOrAStopEndsTheOlder)
{
    const auto parameters = testing::tinyModelParameters();
    auto client = LocalLlmClient::create(testing::tinyQwen3Model(), parameters);

    auto first = client->stream(kPrompt);
    std::string text;
    for (int i = 0; i < 8; ++i)
        if (auto piece = first->next())
            text += *piece;
    EXPECT_FALSE(text.empty());

    auto second = client->stream(kPrompt);
    EXPECT_FALSE(first->next()) << "a newer stream ends the older one";
    std::stop_source stop;
    // A stop token not yet stopped lets the stream go on; once stopped, the same stream yields
    // nothing.
    EXPECT_TRUE(second->next(stop.get_token()));
    stop.request_stop();
    EXPECT_FALSE(second->next(stop.get_token()));

    std::string tooLong;
    // Repeats the marker contextLength times to build a prompt at least that long.
    for (int i = 0; i < parameters.contextLength; ++i)
        tooLong += "<|im_start|>";
    EXPECT_THROW(client->stream(tooLong), LlamaError);
    auto third = client->stream(kPrompt);
    EXPECT_TRUE(third->next());
}

} // namespace
} // namespace parlane

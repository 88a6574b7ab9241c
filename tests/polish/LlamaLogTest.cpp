// llama.cpp's own warnings and errors reach our log under "llama"; its debug and info chatter does not.
#include "polish/LocalLlmClient.h"
#include "platform/log/LogCapture.h"
#include "support/polish/TinyQwen3Model.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parlane {
namespace {

TEST(LlamaLog, AFailedLoadLeavesLlamasReasonInTheLogAndNoChatter)
{
    testing::TempDir folder;
    const auto corrupt = folder / "corrupt.gguf";
    std::ofstream(corrupt) << "GGUF but not really";

    platform::LogCapture capture;
    const auto parameters = testing::tinyModelParameters();
    LocalLlmClient::create(testing::tinyQwen3Model(), parameters); // a load full of info lines
    EXPECT_THROW(LocalLlmClient::create(corrupt, parameters), LlamaError);

    int errors = 0;
    for (const auto& record : capture.records()) {
        if (record.category != "llama")
            continue;
        EXPECT_GE(record.level, platform::LogLevel::warning) << record.message;
        EXPECT_FALSE(record.message.empty());
        EXPECT_NE(record.message.back(), '\n');
        errors += record.level == platform::LogLevel::error;
    }
    EXPECT_GT(errors, 0) << "why the load failed";
}

} // namespace
} // namespace parlane

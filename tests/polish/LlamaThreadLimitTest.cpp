#include "polish/LocalLlmClient.h"

#include "platform/log/LogCapture.h"
#include "support/ChildTest.h"
#include "support/ThreadLimit.h"
#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

#include <iostream>
#include <latch>
#include <thread>
#include <vector>
#include <optional>
#include <string>

namespace parlane {
namespace {

const std::string kPrompt = "<|im_start|>system\nRewrite.<|im_end|>\n<|im_start|>user\nhello there<|im_end|>\n"
                            "<|im_start|>assistant\n";

// Run by the next test as a process of its own, whose address space it may limit. The decodes run on this thread,
// whose decode threads libgomp starts at its first region with more than one.
TEST(LlamaThreadLimitChild, DISABLED_DecodesOnTheThreadsThatCanStart)
{
    platform::LogCapture log;
    auto parameters = testing::tinyModelParameters();
    parameters.threadCount = 4;
    auto client = LocalLlmClient::create(testing::tinyQwen3Model(), parameters);
    // Threads that ended leave their stacks for the limit to hold and hand back.
    {
        std::latch together(4);
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&together] { together.arrive_and_wait(); });
    }
    // A prefill, then steps that each decode a token.
    const auto run = [&] {
        auto stream = client->stream(kPrompt);
        int pieces = 0;
        for (int i = 0; i < 4; ++i)
            pieces += stream->next() ? 1 : 0;
        return pieces;
    };

    struct Case {
        bool warmFirst; // a run before the limit leaves libgomp holding this thread's three decode threads
        std::size_t allowed;
        std::optional<std::string> said;
    };
    const Case cases[] = {
        {false, 0, "Decoding with 1 of 4 threads: no more can start (Resource temporarily unavailable)"},
        {false, 1, "Decoding with 2 of 4 threads: no more can start (Resource temporarily unavailable)"},
        {true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.value_or("warm"));
        if (c.warmFirst) {
            EXPECT_EQ(run(), 4);
        }
        log.clear();
        {
            testing::ThreadLimit limit;
            limit.allow(c.allowed);
            EXPECT_EQ(run(), 4);
        }
        const auto said = log.messages("llama");
        EXPECT_EQ(said, c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{});
    }
    std::cout << "ended" << std::endl;
}

// Without the cut, libgomp's failed thread start would end the child with status 1.
TEST(LlamaThreadLimit, ADecodeRunsOnTheThreadsThatCanStartAndSaysSoOnce)
{
    testing::ChildTest child("LlamaThreadLimitChild.DISABLED_DecodesOnTheThreadsThatCanStart", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}

} // namespace
} // namespace parlane

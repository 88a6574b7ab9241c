#include "polish/LocalLlmClient.h"

#include "platform/log/LogCapture.h"
#include "support/ChildTest.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"
#include "support/polish/TinyQwen3Model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace parlane {
namespace {

const std::string kPrompt = "<|im_start|>system\nRewrite.<|im_end|>\n<|im_start|>user\nhello there<|im_end|>\n"
                            "<|im_start|>assistant\n";

long threadsOfThisProcess()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
}

// Run by the next test as a process of its own, whose address space it may limit. The client decodes on a thread of
// its own, whose decode threads libgomp starts at its first region with more than one.
TEST(LlamaThreadLimitChild, DISABLED_DecodesOnTheThreadsThatCanStart)
{
    platform::LogCapture log;
    const long before = threadsOfThisProcess();
    auto parameters = testing::tinyModelParameters();
    parameters.threadCount = 4;
    auto client = LocalLlmClient::create(testing::tinyQwen3Model(), parameters);
    testing::leaveThreadStacks(2);
    // A prefill, then steps that each decode a token.
    const auto run = [&] {
        auto stream = client->stream(kPrompt);
        int pieces = 0;
        for (int i = 0; i < 4; ++i)
            pieces += stream->next() ? 1 : 0;
        return pieces;
    };

    // No thread can start, not even the one that decodes: the run fails, and the process goes on.
    {
        testing::ThreadLimit limit;
        EXPECT_THROW(run(), std::system_error);
    }
    EXPECT_TRUE(log.contains("cannot start a worker thread (Resource temporarily unavailable); the job is refused"));

    // The decode thread and one more can start: the first team is cut to them, and the run says so once.
    log.clear();
    {
        testing::ThreadLimit limit;
        limit.allow(2);
        EXPECT_EQ(run(), 4);
    }
    EXPECT_EQ(log.messages("llama"),
              std::vector<std::string>{
                  "Decoding with 2 of 4 threads: no more can start (Resource temporarily unavailable)"});

    // Later runs decode on that team, with room for more threads or none: they start no thread and say nothing.
    log.clear();
    const long running = threadsOfThisProcess();
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(threadsOfThisProcess(), running);
    {
        testing::ThreadLimit limit;
        EXPECT_EQ(run(), 4);
    }
    EXPECT_EQ(threadsOfThisProcess(), running);
    EXPECT_TRUE(log.messages("llama").empty());

    // The client's decode thread and its team end with it.
    client.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return threadsOfThisProcess() == before; }, "the decode threads to end"));
    std::cout << "ended" << std::endl;
}

// Without the cut, libgomp's failed thread start would end the child with status 1; a decode thread that cannot start
// fails the run instead.
TEST(LlamaThreadLimit, DecodesRunOnTheClientsThreadWhoseFirstTeamIsCutToWhatCanStartAndNeverGrows)
{
    testing::ChildTest child("LlamaThreadLimitChild.DISABLED_DecodesOnTheThreadsThatCanStart", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}

} // namespace
} // namespace parlane

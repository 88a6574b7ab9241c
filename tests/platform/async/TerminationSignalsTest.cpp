#include "platform/async/TerminationSignals.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace parlane::platform;
using parlane::testing::waitUntil;

TEST(TerminationSignals, EachSignalReachesTheMainLoopAndTheOldHandlersComeBack)
{
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        std::vector<int> heard;
        TerminationSignals listener([&](int signal) { heard.push_back(signal); });
        ASSERT_TRUE(listener.isListening());
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.isListening()) << "one instance owns the handlers";

        ::raise(SIGTERM);
        EXPECT_TRUE(heard.empty()) << "the handler only wakes the loop";
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }, "the signal on the main loop"));
        ::raise(SIGINT);
        ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, "the second signal"));
        EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGINT}));
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    TerminationSignals again([](int) {});
    EXPECT_TRUE(again.isListening()) << "the handlers are free again once the first has gone";
}

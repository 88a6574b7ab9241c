#include "platform/workspace/ToolkitAccessibility.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;

namespace {

// The toolkit gets the local sockets of the bus the look found once they answered, and an address it cannot
// connect to where there are none; it looks for itself only where it would first read just what answered.
TEST(ToolkitAccessibility, TheToolkitIsHandedOnlyABusThatAnsweredAtALocalSocket)
{
    struct Case {
        const char* named;
        AccessibleFocus::FoundBus bus;
        bool ownRoot;
        std::optional<std::string> handed;
    };
    const std::string none = kNoAccessibilityBus;
    const Case cases[] = {
        {"unix:path=/a", {"unix:path=/a", "unix:path=/a"}, true, "unix:path=/a"},
        {"unixexec:path=/bin/sh;unix:path=/a",
         {"unixexec:path=/bin/sh;unix:path=/a", "unix:path=/a"},
         true,
         "unix:path=/a"},
        {"unixexec:path=/bin/sh", {"unixexec:path=/bin/sh", ""}, true, none},
        {"unix:path=/silent", {"unix:path=/silent", ""}, true, none},
        {"tcp:host=localhost,port=7", {"tcp:host=localhost,port=7", ""}, true, none},
        // From the root window, which Qt reads itself as long as it is the same display.
        {"", {"unix:path=/a", "unix:path=/a"}, true, std::nullopt},
        {"", {"unix:path=/a", "unix:path=/a"}, false, "unix:path=/a"},
        {"", {"unixexec:path=/bin/sh;unix:path=/a", "unix:path=/a"}, true, "unix:path=/a"},
        {"", {"unix:path=/silent", ""}, true, none},
        {"", {"unixexec:path=/bin/sh", ""}, true, none},
        // No bus: Qt would ask the session bus's launcher, which the look never does.
        {"", {"", ""}, true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named) + " | " + c.bus.found + (c.ownRoot ? "" : " (another display)"));
        EXPECT_EQ(toolkitAccessibilityBus(c.named, c.bus, c.ownRoot), c.handed);
    }
}

// The variable holds what the toolkit is handed only until its bridge is made: the programs Parlane starts get the
// desktop's own.
TEST(ToolkitAccessibility, TheVariableComesBackOnceHandedOver)
{
    const ScopedEnv noDisplay("DISPLAY", nullptr);
    for (const char* given : {"unixexec:path=/bin/true", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(given ? given : "unset");
        const ScopedEnv variable("AT_SPI_BUS_ADDRESS", given);
        ToolkitAccessibilityBus handed(given ? given : "", true);
        EXPECT_STREQ(std::getenv("AT_SPI_BUS_ADDRESS"), kNoAccessibilityBus);
        handed.handOver();
        if (given) {
            EXPECT_STREQ(std::getenv("AT_SPI_BUS_ADDRESS"), given);
        } else {
            EXPECT_EQ(std::getenv("AT_SPI_BUS_ADDRESS"), nullptr);
        }
    }
}

} // namespace

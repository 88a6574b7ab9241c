#include "platform/accessibility_bus/ToolkitAccessibility.h"

#include "support/TempDir.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace parlane::platform;
using parlane::testing::OwnBus;
using parlane::testing::ScopedEnv;

namespace {

// The toolkit gets the local sockets of the bus the look found once they answered, wherever the look found them (the
// variable, the root window, the launcher), and no bus where there are none; its bridge is turned on where the
// desktop's switch is, or Qt's own variable says so.
TEST(ToolkitAccessibility, TheToolkitIsHandedOnlyABusThatAnsweredAtALocalSocket)
{
    struct Case {
        FoundBus found;
        bool alwaysOn;
        ToolkitBus handed;
    };
    const Case cases[] = {
        {{"unix:path=/a", "unix:path=/a", false}, false, {"unix:path=/a", false}},
        {{"unix:path=/a", "unix:path=/a", true}, false, {"unix:path=/a", true}},
        {{"unix:path=/a", "unix:path=/a", false}, true, {"unix:path=/a", true}},
        {{"unixexec:path=/bin/sh;unix:path=/a", "unix:path=/a", true}, false, {"unix:path=/a", true}},
        {{"unixexec:path=/bin/sh", "", true}, false, {"", false}},
        {{"unix:path=/silent", "", true}, true, {"", false}},
        {{"tcp:host=localhost,port=7", "", false}, false, {"", false}},
        {{"", "", false}, false, {"", false}},
        {{"", "", true}, true, {"", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found.found + (c.found.switchedOn ? " (switched on)" : "") + (c.alwaysOn ? " (always on)" : ""));
        EXPECT_EQ(toolkitAccessibilityBus(c.found, c.alwaysOn), c.handed);
    }
}

// The variable holds what the toolkit is handed only until its bridge is made: the programs Parlane starts get the
// desktop's own. A bus that answers is handed through the relay, never as it is.
TEST(ToolkitAccessibility, TheVariableComesBackOnceHandedOver)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const ScopedEnv noDisplay("DISPLAY", nullptr);
    for (const char* given : {"unixexec:path=/bin/true", bus.address().c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(given ? given : "unset");
        const ScopedEnv variable("AT_SPI_BUS_ADDRESS", given);
        ToolkitAccessibilityBus handed(given ? given : "");
        if (given && given == bus.address()) {
            EXPECT_TRUE(handed.handed().starts_with("unix:path=")) << handed.handed();
            EXPECT_NE(handed.handed(), bus.address());
        } else {
            EXPECT_EQ(handed.handed(), kNoAccessibilityBus);
        }
        EXPECT_STREQ(std::getenv("AT_SPI_BUS_ADDRESS"), handed.handed().c_str());
        handed.handOver();
        if (given) {
            EXPECT_STREQ(std::getenv("AT_SPI_BUS_ADDRESS"), given);
        } else {
            EXPECT_EQ(std::getenv("AT_SPI_BUS_ADDRESS"), nullptr);
        }
    }
}

} // namespace

#include "platform/workspace/AccessibleFocus.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

// Of the addresses the desktop gives for the accessibility bus, only a local socket's is used: any other transport
// would run a program at each look ("unixexec:"), ask another computer ("tcp:"), or have D-Bus find or start a bus
// ("autolaunch:", "systemd:"); the addresses where a bus listens ("tmpdir=") name no socket to go to.
TEST(AccessibleFocus, OnlyTheAddressesOfLocalSocketsAreUsed)
{
    struct Case {
        const char* given;
        const char* used;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/at-spi/bus_0,guid=a3f1", "unix:path=/run/user/1000/at-spi/bus_0,guid=a3f1"},
        {"unix:abstract=/tmp/dbus-Xy%2d1", "unix:abstract=/tmp/dbus-Xy%2d1"},
        {"unixexec:path=/bin/sh,argv1=-c,argv2=true;unix:path=/a;tcp:host=localhost,port=7;unix:abstract=/b;",
         "unix:path=/a;unix:abstract=/b"},
        {"unixexec:path=/usr/bin/ssh,argv1=-xT,argv2=host", ""},
        {"tcp:host=127.0.0.1,port=4000", ""},
        {"autolaunch:", ""},
        {"systemd:", ""},
        {"x-machine-unix:machine=.host", ""},
        {"unix:tmpdir=/tmp", ""},
        {"unix:runtime=yes", ""},
        {"unix:path=/a,abstract=/b", ""},
        {"unix:path=/a,argv0=/bin/sh", ""},
        {"unix:path=", ""},
        {"unix:path", ""},
        {"unix:path=/a%2", ""},
        {"unix:path=/a b", ""},
        {"UNIX:path=/a", ""},
        {"", ""},
        {";;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(localSocketAddresses(c.given), c.used);
    }
}

} // namespace

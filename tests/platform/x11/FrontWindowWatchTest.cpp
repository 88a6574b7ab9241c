// The watch of the window in front, hearing the window manager through Qt's own X connection.
#include "platform/workspace/FrontWindowWatch.h"
#include "platform/workspace/Workspace.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <fstream>
#include <vector>

using namespace parlane::platform;
using parlane::testing::DeferredDeletes;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;

namespace {

class FrontWindowWatchX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(workspace.connected());
    }

    // How many clients the X server has.
    int clients() const
    {
        int count = 0;
        XResClient* listed = nullptr;
        if (!XResQueryClients(other.display(), &count, &listed))
            return -1;
        XFree(listed);
        return count;
    }

    X11TestClient other;
    X11Workspace workspace;
};

// Each window that comes to the front is told once, as the window manager names it; the same one named again is not.
// The one in front is told again when asked, and when a pseudo-terminal is made (a terminal opened under it).
TEST_F(FrontWindowWatchX11, EachWindowThatComesToTheFrontIsToldOnce)
{
    const TempDir terminals;
    X11Peer manager("ewmh");
    X11Peer first("window");
    X11Peer second("window");
    ASSERT_TRUE(manager.started() && first.started() && second.started());
    std::vector<unsigned long> told;
    FrontWindowWatch watch(
        workspace,
        [&](const RunningApplication& app) {
            // What was in front before the test's windows is no concern here.
            if (app.window != first.window() && app.window != second.window())
                return;
            EXPECT_EQ(app.processIdentifier, app.window == first.window() ? first.pid() : second.pid());
            told.push_back(app.window);
        },
        terminals.path());
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(watch.hearsNewTerminals());
    for (const X11Peer* window : {&first, &second, &second, &first}) {
        workspace.activate({pid_t(window->pid()), window->window(), ""});
        ASSERT_EQ(manager.waitFor("activated"), "activated " + std::to_string(window->window()));
        ASSERT_TRUE(waitUntil([&] { return !told.empty() && told.back() == window->window(); },
                              "the window in front to be told", DeferredDeletes::run));
    }
    EXPECT_EQ(told, (std::vector<unsigned long>{first.window(), second.window(), first.window()}));

    // Asked, the watch tells of the window that stayed in front, once more.
    watch.tellAgain();
    EXPECT_EQ(told, (std::vector<unsigned long>{first.window(), second.window(), first.window(), first.window()}));

    // A terminal made: told once more.
    std::ofstream(terminals / "0").flush();
    ASSERT_TRUE(
        waitUntil([&] { return told.size() == 5; }, "the window in front to be told again", DeferredDeletes::run));
    EXPECT_EQ(told.back(), first.window());
}

// The watch hears the manager among the events Qt's connection receives: it opens no connection of its own, whose
// every root property change would wake the main thread a second time.
TEST_F(FrontWindowWatchX11, HasNoConnectionOfItsOwn)
{
    const int before = clients();
    ASSERT_GT(before, 0) << "the server tells its clients";
    const FrontWindowWatch watch(workspace, [](const RunningApplication&) {});
    ASSERT_TRUE(watch.watching());
    EXPECT_EQ(clients(), before);
}

} // namespace

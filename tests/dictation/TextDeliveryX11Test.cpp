// Delivery through the real X11 layers: XTest key events and the workspace's activation (the paste itself,
// with Qt owning the CLIPBOARD selection, is in x11/).
#include "dictation/TextDelivery.h"

#include "support/platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/dictation/Delivered.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace parlane;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;
using platform::RunningApplication;

namespace {

TEST(TextDeliveryX11, ATargetTheWindowManagerDidNotActivateGetsNoKeys)
{
    if (!X11TestClient::displayNamed())
        GTEST_SKIP() << "no X display";
    X11TestClient other;
    ASSERT_TRUE(other.connected());
    X11Peer window("window");
    X11Peer focused("window"); // where the user's keyboard focus is
    X11Peer manager("ewmh-refusing");
    ASSERT_TRUE(window.started() && focused.started() && manager.started());
    XSetInputFocus(other.display(), focused.window(), RevertToParent, CurrentTime);
    XSync(other.display(), False);

    platform::ManualClock clock;
    platform::FakeClipboard clipboard;
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery({clipboard, keys, workspace, {}, {}, &inspector}, clock);
    const RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};
    EXPECT_EQ(parlane::testing::delivered(delivery.deliver("dictated", target, true, false)), DeliveryRoute::paste);
    EXPECT_EQ(manager.waitFor("refused"), "refused " + std::to_string(window.window()));
    clock.advance(1.0);
    // A marker typed afterwards into the focused window: a paste chord of ours would have reached it first.
    other.pressAndRelease({platform::carbon::key::a, 0});
    ASSERT_FALSE(focused.waitFor("release a").empty());
    EXPECT_EQ(focused.keyLines(), (std::vector<std::string>{"press a", "release a"}));
    EXPECT_TRUE(window.keyLines().empty());
    EXPECT_EQ(clipboard.text(), "dictated");
}

} // namespace

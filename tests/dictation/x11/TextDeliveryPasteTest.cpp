// A real paste: Qt on the xcb platform owns the CLIPBOARD selection, XTest posts Ctrl+V into a test window of
// another process, which asks for the selection and reads the delivered text.
#include "dictation/TextDelivery.h"

#include "platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace parlane;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;
using platform::RunningApplication;

namespace {

TEST(TextDeliveryPaste, PastesIntoTheActiveWindow)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display";
    X11TestClient other;
    ASSERT_TRUE(other.connected());
    X11Peer window("window");
    ASSERT_TRUE(window.started());

    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    auto& clipboard = platform::QtClipboard::shared();
    clipboard.setText("old");
    platform::X11Workspace workspace;
    TextDelivery delivery({clipboard, platform::XTestKeyPoster::shared(), workspace, {}});
    const RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};

    ASSERT_EQ(delivery.deliver("  dictated text\n", target, true, false), DeliveryRoute::paste);
    EXPECT_TRUE(workspace.isActive(target)) << "activated at once";
    EXPECT_TRUE(window.keyLines().empty()) << "no keys before the paste delay";
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
    EXPECT_EQ(window.keyLines(),
              (std::vector<std::string>{"press Control_L", "press v", "release v", "release Control_L"}));
    EXPECT_EQ(clipboard.text(), "dictated text");
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard.text(), "old") << "the previous text is back";
}

} // namespace

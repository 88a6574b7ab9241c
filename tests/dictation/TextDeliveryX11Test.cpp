// Delivery through the real X11 layers: XTest key events, the workspace's activation and, in a child
// process on the xcb platform, Qt's ownership of the CLIPBOARD selection.
#include "dictation/TextDelivery.h"

#include "platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <X11/Xlib.h>

using namespace parlane;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;
using platform::RunningApplication;

namespace {

constexpr const char* kChildSwitch = "PARLANE_XCB_CHILD";

bool inXcbChild()
{
    return qEnvironmentVariable(kChildSwitch) == QStringLiteral("1");
}

std::vector<std::string> keyLines(X11Peer& peer)
{
    std::vector<std::string> out;
    for (const auto& line : peer.lines())
        if (line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(TextDeliveryX11, ATargetTheWindowManagerDidNotActivateGetsNoKeys)
{
    if (!X11TestClient::displayNamed() || inXcbChild())
        GTEST_SKIP() << "no X display";
    X11TestClient other;
    ASSERT_TRUE(other.connected());
    X11Peer window("window");
    X11Peer manager("ewmh-refusing");
    ASSERT_TRUE(window.started() && manager.started());
    XSetInputFocus(other.display(), None, RevertToParent, CurrentTime);
    XSync(other.display(), False);

    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    platform::FakeClipboard clipboard;
    platform::X11Workspace workspace;
    TextDelivery delivery({clipboard, platform::XTestKeyPoster::shared(), workspace, {}});
    const RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};
    EXPECT_EQ(delivery.deliver("dictated", target, true, false), DeliveryRoute::paste);
    EXPECT_EQ(manager.waitFor("refused"), "refused " + std::to_string(window.window()));
    clock.advance(1.0);
    // A marker typed into the window afterwards: any key of ours would have reached it first.
    XSetInputFocus(other.display(), window.window(), RevertToParent, CurrentTime);
    other.pressAndRelease({platform::carbon::key::a, 0});
    ASSERT_FALSE(window.waitFor("release a").empty());
    EXPECT_EQ(keyLines(window), (std::vector<std::string>{"press a", "release a"}));
    EXPECT_EQ(clipboard.text(), "dictated");
}

// Runs in the child process only (see PastesForRealOnTheXcbPlatform).
TEST(TextDeliveryXcb, PastesIntoTheActiveWindow)
{
    if (!inXcbChild())
        GTEST_SKIP() << "runs in a child process on the xcb platform";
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
    EXPECT_TRUE(keyLines(window).empty()) << "no keys before the paste delay";
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
    EXPECT_EQ(keyLines(window), (std::vector<std::string>{"press Control_L", "press v", "release v",
                                                          "release Control_L"}));
    EXPECT_EQ(clipboard.text(), "dictated text");
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard.text(), "old") << "the previous text is back";
}

TEST(TextDeliveryX11, PastesForRealOnTheXcbPlatform)
{
    if (!X11TestClient::displayNamed() || inXcbChild())
        GTEST_SKIP() << "no X display";
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TextDeliveryXcb.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace

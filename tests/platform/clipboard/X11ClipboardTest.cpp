// The clipboard's X11 layer against other clients of a real X server, and what the clipboard and the workspace
// hold of the process while they live.
#include "platform/clipboard/X11Clipboard.h"

#include "platform/workspace/Workspace.h"
#include "support/WaitUntil.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace parlane::platform;
using parlane::testing::X11TestClient;

namespace {

std::size_t entries(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected());
    }

    unsigned long owner() const
    {
        return XGetSelectionOwner(other.display(), XInternAtom(other.display(), "CLIPBOARD", False));
    }

    X11TestClient other; // first: holds the display's test lock
};

// What main makes and hands down holds nothing of the process once it goes.
TEST_F(X11ClipboardTest, ThreadsAndConnectionsEndWithTheirOwners)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>()> make;
        std::size_t threads; // its own
        bool claims;         // the clipboard
    };
    const Case cases[] = {
        {"clipboard",
         [] {
             auto clipboard = std::make_shared<X11Clipboard>();
             clipboard->setText("held");
             return clipboard;
         },
         1, true},
        {"workspace", [] { return std::make_shared<X11Workspace>(); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t threads = entries("/proc/self/task");
        const std::size_t files = entries("/proc/self/fd");
        auto owned = c.make();
        EXPECT_GT(entries("/proc/self/fd"), files) << "a connection of its own";
        EXPECT_EQ(entries("/proc/self/task"), threads + c.threads);
        EXPECT_EQ(owner() != 0, c.claims);
        owned.reset();
        EXPECT_EQ(entries("/proc/self/task"), threads);
        EXPECT_EQ(entries("/proc/self/fd"), files);
        // The server drops a closed connection's selections once it has seen it close.
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return owner() == 0; }, "the clipboard to have no owner"));
    }
}

} // namespace

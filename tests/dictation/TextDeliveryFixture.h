#pragma once
// Delivery over fakes on the manual clock, for the tests of the delivery's road.

#include "dictation/Permissions.h"
#include "dictation/TextDelivery.h"

#include "platform/async/MainThread.h"
#include "platform/workspace/RunningApplication.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "support/platform/workspace/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parlane::testing {

// Its process as the X server names the window's.
inline const platform::RunningApplication kEditor{4242, 0x600001, "Editor", {}, 4242};

// Delivery over fakes on the manual clock; the alert goes through the real once-per-run flag.
class TextDeliveryTest : public ::testing::Test {
protected:
    TextDeliveryTest()
    {
        permissions.setPresenter({{}, [this] { ++alerts; }});
        workspace.front = platform::RunningApplication{999, 0x100, "Terminal"};
    }
    ~TextDeliveryTest() override { platform::drainMainQueue(); }

    // "old" on the clipboard, "selected" as the primary selection, nothing posted or told yet.
    void startWithSelections()
    {
        clipboard.setText("old");
        clipboard.primarySelection()->setText("selected");
        keys.chords.clear();
        notices.clear();
    }

    platform::ManualClock clock;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeWorkspace workspace;
    platform::FakeWindowInspector inspector;
    int alerts = 0;
    std::vector<std::string> notices, withdrawn;
    Permissions permissions{Permissions::answering([] { return true; })};
    TextDelivery delivery{{clipboard, keys, workspace, [this] { permissions.showAccessibilityAlertOnce(); },
                           [this](const std::string& text) { notices.push_back(text); }, &inspector,
                           [this](const std::string& text) { withdrawn.push_back(text); }},
                          clock};
};

} // namespace parlane::testing

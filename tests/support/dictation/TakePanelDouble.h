#pragma once
// The recording panel as the take's commands see it, for tests that check what the commands ask of it without
// running a take; and the commands over such a panel with delivery into fakes, for tests that only need them
// to exist.

#include "dictation/RecordingCoordinator.h"
#include "dictation/TakeCommands.h"
#include "dictation/TakePanel.h"
#include "dictation/TextDelivery.h"
#include "support/platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/workspace/FakeWorkspace.h"
#include "support/platform/workspace/FakeWindowInspector.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace parlane::testing {

// Records the calls in order: "show", "front", "finish", "cancel", "pause"; each show's store and target.
class TakePanelDouble final : public TakePanel {
public:
    void show(platform::ModelContainer& container, std::optional<platform::RunningApplication> callerApp) override
    {
        calls.push_back("show");
        shows.emplace_back(&container, std::move(callerApp));
    }
    void frontPanel() override { calls.push_back("front"); }
    void finishTake() override { calls.push_back("finish"); }
    void cancelTake() override { calls.push_back("cancel"); }
    void togglePauseTake() override { calls.push_back("pause"); }

    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;
    std::vector<std::pair<platform::ModelContainer*, std::optional<platform::RunningApplication>>> shows;
};

// Take commands with a coordinator of their own, over the double; nothing they do reaches a take.
struct IdleTakeCommands {
    RecordingCoordinator coordinator;
    TakePanelDouble panel;
    platform::FakeWorkspace workspace;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::ManualClock clock;
    // The program always looks inside the window: here one where nothing can hold a terminal.
    platform::FakeWindowInspector inspector;
    TextDelivery delivery{{clipboard, keys, workspace, {}, {}, &inspector}, clock};
    TakeCommands commands{coordinator, panel, workspace, delivery, {}};
};

} // namespace parlane::testing

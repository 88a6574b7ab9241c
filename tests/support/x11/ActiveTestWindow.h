#pragma once
// The scene of the floating-panel tests on a real X server: a second X client to drive and read the server, a
// stand-in window manager, and a test window (another process) that it made the active window.

#include "platform/workspace/Workspace.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <string>

namespace parlane::testing {

class ActiveTestWindow {
public:
    ActiveTestWindow();

    // Empty when everything started and the test window is active; else what did not.
    const std::string& fault() const { return fault_; }
    _XDisplay* display() const { return client.display(); }
    unsigned long window() const { return peer.window(); }
    // Whether the test window is still the active one and holds the input focus.
    bool keepsFocus();
    // Moves the pointer to `at` (root coordinates) and clicks the first button there, through XTest.
    void click(int x, int y);

    X11TestClient client;
    X11Peer windowManager{"ewmh"};
    X11Peer peer{"window"};
    platform::X11Workspace workspace;
    platform::RunningApplication target;

private:
    std::string fault_;
};

} // namespace parlane::testing

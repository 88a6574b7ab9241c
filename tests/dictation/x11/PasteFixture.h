#pragma once
// A real paste's set-up for the X11 tests of the delivery: the program's clipboard, a peer window of another process
// that pastes at its chord, the real workspace and key poster, and a delivery on the manual clock.

#include "dictation/TextDelivery.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/RunningApplication.h"
#include "platform/workspace/Workspace.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/workspace/FakeWindowInspector.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <string>
#include <vector>

namespace parlane::testing {

// Peers are other processes, which a busy machine may not run for a while: a text they are sending is read to its
// end here, and what happens when an owner falls silent is shown on its own, with its own bound.
inline constexpr std::chrono::milliseconds kPatientRead = std::chrono::seconds(30);

inline bool onX11()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// A delivery into a peer window on the manual clock, through the given clipboard. `arguments`: the peer window's
// class, its own paste chord and what else it is; none for ParlanePeer at Ctrl+V.
struct Paste {
    explicit Paste(platform::Clipboard& clipboard, const std::vector<std::string>& arguments = {})
        : window("window", arguments),
          delivery({clipboard, keys, workspace, {}, [this](const std::string& text) { notices.push_back(text); },
                    &inspector, [this](const std::string& text) { withdrawn.push_back(text); }},
                   clock)
    {
    }
    bool started() const { return window.started(); }
    platform::RunningApplication target() const { return {pid_t(window.pid()), window.window(), "ParlanePeer"}; }

    X11TestClient other;
    X11Peer window;
    platform::ManualClock clock;
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    platform::FakeWindowInspector inspector;
    std::vector<std::string> notices;
    // The notices taken back.
    std::vector<std::string> withdrawn;
    TextDelivery delivery;
};

} // namespace parlane::testing

#pragma once
// Runs the other X client of the X11 tests (support/x11/peer) as a child process and reads its lines:
// "window" mode is a test window that reports key events and reads pastes, "ewmh" mode a stand-in window
// manager's activation, the "clipboard-…" modes another program's copy. Main thread; waits run the event
// loop, except that of `ask`.

#include "support/WaitLimit.h"

#include <QProcess>

#include <filesystem>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

class X11Peer {
public:
    // `arguments`: what the mode takes after its name (a window's class and paste chord).
    explicit X11Peer(const char* mode, const std::vector<std::string>& arguments = {});
    // A window with a text field and a terminal of Qt's (support/x11/peer/AccessiblePeer.cpp), in `environment` (its
    // session bus, whether Qt exposes it on the accessibility bus).
    static std::unique_ptr<X11Peer> textAndTerminal(const std::vector<std::string>& arguments,
                                                    const QProcessEnvironment& environment);
    // A "window" peer in a pid namespace of its own, as a sandboxed program (Flatpak) runs: its _NET_WM_PID names its
    // pid there. pid() is then that of `unshare`, whose one child is the window's process. Not started where no
    // namespace can be made.
    static std::unique_ptr<X11Peer> windowInPidNamespace();
    // A peer of `mode` run from a copy of the peer's executable in `folder`, named `name`: another program, as the
    // executables of the X server's clients tell (a clipboard manager is not the program it serves).
    static std::unique_ptr<X11Peer> ofAnotherProgram(const char* mode, const std::filesystem::path& folder,
                                                     const char* name = "parlane_other_peer");
    ~X11Peer();
    X11Peer(const X11Peer&) = delete;
    X11Peer& operator=(const X11Peer&) = delete;

    bool started() const { return started_; }
    long pid() const { return long(process_.processId()); }
    // The test window's id ("window" mode).
    unsigned long window() const { return window_; }

    // The first line, from the unread ones, that starts with `prefix`, waiting for it (bounded: by default only
    // a hang reaches the bound); "" when none came. Lines before it are consumed.
    std::string waitFor(const std::string& prefix, int timeoutMs = waitLimitMs);
    // Sends a command line.
    void send(const std::string& command);
    // Sends a command line and waits (bounded) for the first line that starts with `prefix`, without running
    // our event loop: Qt then sees nothing of what the command does before the caller's next step.
    std::string ask(const std::string& command, const std::string& prefix, int timeoutMs = waitLimitMs);
    // Every line the peer printed so far.
    const std::vector<std::string>& lines();
    // The key lines so far ("press <keysym>", "release <keysym>"), in order.
    std::vector<std::string> keyLines();

private:
    X11Peer(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
            bool window);
    void read();
    // The first unread line that starts with `prefix`, consuming the lines before it; none yet.
    std::optional<std::string> next(const std::string& prefix);

    QProcess process_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
    std::string partial_;
    bool started_ = false;
    unsigned long window_ = 0;
};

} // namespace parlane::testing

#pragma once
// Tells of each application whose window comes to the front, as the window manager names it in the root window's
// _NET_ACTIVE_WINDOW, and tells again of the one in front when a pseudo-terminal is made on the machine (a terminal's
// host may have opened its terminal under that window, however long after it started). It hears the change among the
// events Qt's own connection receives (ActiveWindowChanges) and the kernel's word of a new node in /dev/pts (inotify):
// no connection, wake-up or request of its own while nothing changes. Without a window manager that sets
// _NET_ACTIVE_WINDOW, or off X11, it tells of nothing. Main thread.

#include "platform/workspace/RunningApplication.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace parlane::platform {

class ActiveWindowChanges;
class X11Workspace;

class FrontWindowWatch {
public:
    // `cameToFront`: called on the main thread with the application in front, as `workspace` resolves it, once it
    // is there (the one in front when the watch starts, on the event loop's next turn), and again each time another
    // window comes to the front.
    // `terminals`: where the machine's pseudo-terminals are made.
    FrontWindowWatch(X11Workspace& workspace, std::function<void(const RunningApplication&)> cameToFront,
                     const std::filesystem::path& terminals = "/dev/pts");
    ~FrontWindowWatch();
    FrontWindowWatch(const FrontWindowWatch&) = delete;
    FrontWindowWatch& operator=(const FrontWindowWatch&) = delete;

    // Whether the window manager's word is heard (Qt runs on X11).
    bool watching() const;
    // Whether new pseudo-terminals are heard of.
    bool hearsNewTerminals() const { return newTerminals_ >= 0; }

    // How long after a pseudo-terminal is made the application in front is told of again: its host has its terminal
    // among its files by then, and a host's burst of them is told once.
    static constexpr std::chrono::milliseconds kAfterANewTerminal{100};

    // Tells of the application in front again, though its window has not changed: a window that stays in front
    // from its start may have opened its terminal since it was told of (a take's start asks).
    void tellAgain();

private:
    void tell();
    void terminalsMade();

    X11Workspace& workspace_;
    std::function<void(const RunningApplication&)> cameToFront_;
    std::unique_ptr<ActiveWindowChanges> changes_;
    unsigned long front_ = 0;
    int newTerminals_ = -1; // inotify, on the folder of the machine's pseudo-terminals
    std::unique_ptr<QSocketNotifier> terminalsHeard_;
    bool tellPending_ = false;
};

} // namespace parlane::platform

#pragma once
// Tells when the desktop's accessibility switch may have turned: the bus launcher (org.a11y.Bus at /org/a11y/bus on
// the session bus) says its org.a11y.Status properties (IsEnabled, ScreenReaderEnabled) changed, or the launcher came
// to run. A screen reader switched on (Super+Alt+S on GNOME, Orca started from a terminal) turns the launcher's
// ScreenReaderEnabled on while the program runs.
//
// The watch only listens: it calls neither the launcher nor anything that could start it. A thread of its own serves
// it, on a connection of its own to the session bus, and runs `changed` there, once as soon as it listens (what
// changed before is not missed) and after each change; what arrives meanwhile is told once more when `changed` is
// done. The thread is joined on destruction.

#include <functional>
#include <string>
#include <thread>

namespace parlane::platform {

class LauncherSwitchWatch {
public:
    // `sessionBus`: the session bus's address (its local sockets alone are used); where there is none, or it takes no
    // connection, the watch tells nothing.
    LauncherSwitchWatch(const std::string& sessionBus, std::function<void()> changed);
    ~LauncherSwitchWatch();
    LauncherSwitchWatch(const LauncherSwitchWatch&) = delete;
    LauncherSwitchWatch& operator=(const LauncherSwitchWatch&) = delete;

private:
    void serve(const std::string& sessionBus);

    std::function<void()> changed_;
    int wake_ = -1; // an eventfd: written to end the thread
    std::thread thread_;
};

} // namespace parlane::platform

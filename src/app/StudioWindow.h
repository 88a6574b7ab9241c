#pragma once
// Brings the studio window to the user from anywhere (the menu, a key bind, a command) and asks it for a
// screen: an open window is raised, a closed one is opened through the opener its root view left behind, and
// the screen arrives as "parlane.showStudioScreen" one event-loop turn later, or, when no window was there, as
// the pending screen the new root view takes when it comes on screen. Main makes the application's one and hands
// it to every way into the studio window. Main thread only.

#include "app/AppNotifications.h"
#include "app/StudioScreen.h"

#include <functional>
#include <optional>

namespace parlane {

// The windowing side: which window is the studio window, and how to bring it forward.
class StudioWindowHost {
public:
    virtual ~StudioWindowHost() = default;
    // A studio window is open and visible.
    virtual bool find() const = 0;
    virtual void activateApplication() = 0;
    // Makes the studio window key and brings it to the front.
    virtual void bringToFront() = 0;
};

class StudioWindow {
public:
    StudioWindow() = default;
    StudioWindow(const StudioWindow&) = delete;
    StudioWindow& operator=(const StudioWindow&) = delete;

    std::optional<StudioScreen> pendingScreen() const { return pendingScreen_; }
    // Takes the pending screen and leaves none.
    std::optional<StudioScreen> takePendingScreen();

    // Opens a new studio window; each set replaces the previous one.
    void setOpener(std::function<void()> opener);
    bool hasOpener() const { return static_cast<bool>(opener_); }

    // The host the scene registers; none before (and `find` then finds no window).
    void setHost(StudioWindowHost* host) { host_ = host; }
    StudioWindowHost* host() const { return host_; }

    bool find() const;
    void open(StudioScreen screen);
    // Activates the application and brings the studio window to the front, or opens one through the opener.
    void bringForward();
    static void post(StudioScreen screen);

private:
    std::optional<StudioScreen> pendingScreen_;
    std::function<void()> opener_;
    StudioWindowHost* host_ = nullptr;
};

} // namespace parlane

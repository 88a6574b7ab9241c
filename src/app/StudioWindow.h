#pragma once
// Brings the studio window to the user from anywhere (the menu, a key bind, a command) and asks it for a
// screen: an open window is raised, a closed one is opened through the opener its root view left behind, and
// the screen arrives as "parlane.showStudioScreen" one event-loop turn later, or, when no window was there, as
// the pending screen the new root view takes when it comes on screen. Main thread only.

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
    static std::optional<StudioScreen> pendingScreen();
    static void setPendingScreen(std::optional<StudioScreen> screen);
    // Takes the pending screen and leaves none.
    static std::optional<StudioScreen> takePendingScreen();

    // Opens a new studio window; each set replaces the previous one.
    static void setOpener(std::function<void()> opener);
    static bool hasOpener();

    // The host the application registers; none before (and `find` then finds no window).
    static void setHost(StudioWindowHost* host);
    static StudioWindowHost* host();

    static bool find();
    static void open(StudioScreen screen);
    // Activates the application and brings the studio window to the front, or opens one through the opener.
    static void bringForward();
    static void post(StudioScreen screen);
};

} // namespace parlane

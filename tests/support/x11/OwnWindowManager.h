#pragma once
// A window manager (openbox) on the test's own display ($DISPLAY) for the life of the object, for tests of what
// only a window manager does: minimising, stacking, the title bar's close button. It also answers as a pager
// would: it asks the window manager to minimise or close a window, and reads what the window manager reports
// (a window's state, the active window, the stacking order) and what a managed window says of itself.

#include <string>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace parlane::testing {

class OwnWindowManager {
public:
    // Starts openbox and returns once it manages the screen (or failed to start, which `fault` says).
    OwnWindowManager();
    ~OwnWindowManager();
    OwnWindowManager(const OwnWindowManager&) = delete;
    OwnWindowManager& operator=(const OwnWindowManager&) = delete;

    bool running() const { return managing_; }
    const std::string& fault() const { return fault_; }

    // What a title bar's buttons send (as a pager sends them): minimise, and close.
    void minimize(unsigned long window);
    void close(unsigned long window);

    // Gives the X server's input focus straight to `window`, bypassing the window manager, as Qt does when a window
    // whose dialog has the focus is activated (a click on the blocked window); and where the input focus is.
    void focus(unsigned long window);
    unsigned long inputFocus();

    // Returns once the window manager has handled all that reached it before (the focus events of a focus just
    // given, a request just sent).
    void settle();

    // The window's ICCCM state as the window manager set it.
    bool isIconic(unsigned long window);
    unsigned long activeWindow();
    // The managed windows, bottom to top.
    std::vector<unsigned long> stacking();
    // The managed window of the process `pid` (its _NET_WM_PID), none (0) while it has none; all of them, bottom to
    // top; and a window's title.
    unsigned long windowOf(long pid);
    std::vector<unsigned long> windowsOf(long pid);
    std::string title(unsigned long window);

    // A part of the screen, in its coordinates.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where a window's own area (its frame left out) is on the screen; and the screen's whole area.
    Area area(unsigned long window);
    Area screen();
    // Moves the pointer to (x, y) on the screen.
    void movePointer(int x, int y);

private:
    void flush();

    pid_t pid_ = -1;
    _XDisplay* display_ = nullptr;
    bool managing_ = false;
    std::string fault_;
};

} // namespace parlane::testing

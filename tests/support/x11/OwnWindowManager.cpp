/*
 * Starts openbox as a child process on the test's X display and, over its own Xlib connection,
 * acts as a pager would toward it. It sends the window manager client messages (minimise, close),
 * sets and reads the input focus, and reads the properties the window manager and its clients
 * keep. The constructor and settle() both use the same check that the manager has caught up: an
 * unmapped 1x1 probe window is given _NET_FRAME_EXTENTS only once openbox has handled a request
 * about it. Each method that changes something ends with flush(), so the server has processed it
 * before the call returns. The destructor ends the child and waits until the screen's manager
 * selection is free again.
 */
#include "support/x11/OwnWindowManager.h"

#include "support/WaitLimit.h"
#include "support/x11/WindowProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parlane::testing {

namespace {

// Sends a 32-bit ClientMessage about `window` to the root window with the substructure masks, the
// route EWMH and ICCCM use for requests to the window manager. `first` and `second` fill data.l[0]
// and data.l[1], and the zero-initialised event leaves the other three items 0. The atom is
// interned with only_if_exists False, so it is created if the server lacks it.
void sendToRoot(Display* display, unsigned long window, const char* message, long first, long second = 0)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

} // namespace

OwnWindowManager::OwnWindowManager()
{
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        fault_ = "no X server answers at $DISPLAY";
        return;
    }
    const pid_t parent = ::getpid();
    // The child asks for SIGTERM when its parent dies, so openbox does not outlive a crashed test.
    // The getppid check covers a parent that died before prctl ran.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // Standard streams go to /dev/null so openbox's output stays out of the test log. execlp
        // searches PATH; if it fails, _exit(127) skips the forked copy's exit handlers, and the
        // wait loop below turns 127 into the "not installed" fault.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // fork failed: there is no child, so managing_ stays false and the destructor has nothing to
    // kill.
    if (pid_ < 0) {
        fault_ = "no process for openbox";
        return;
    }
    // Openbox names itself on the root window before its event loop runs, and what reaches it in between is
    // lost: a window mapped then is never managed. It manages the screen once it answers a request (the frame
    // extents of a window of ours), asked again until it does; only a hang outlasts the suite's bound. It counts as
    // named once it holds the screen's manager selection too, which the server takes back when a window manager
    // goes, unlike the name one before it may have left on the root window.
    const Window root = DefaultRootWindow(display_);
    const Atom selection = XInternAtom(display_, "WM_S0", False);
    // The probe is never mapped. It exists only so its frame extents can be requested and then
    // read back.
    const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!managing_) {
        const bool named = XGetSelectionOwner(display_, selection) != None &&
                           !propertyItems(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
        if (named && !propertyItems(display_, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty()) {
            managing_ = true;
            break;
        }
        int status = 0;
        // WNOHANG only reaps a child that has already ended. Setting pid_ to -1 keeps the
        // destructor from signalling or waiting on a pid that has been reaped.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            fault_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? "openbox could not be run (is the openbox package installed?)"
                : "openbox ended before it managed the screen (status " + std::to_string(status) + ")";
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            fault_ = "openbox did not manage the screen within " + std::to_string(waitLimit.count()) + " s";
            break;
        }
        // The request goes out only once openbox is named, since anything sent before then would
        // be lost. It is sent again on each 20 ms turn until the extents appear.
        if (named)
            sendToRoot(display_, probe, "_NET_REQUEST_FRAME_EXTENTS", 0);
        flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The probe is destroyed on success, on fault and on timeout alike.
    XDestroyWindow(display_, probe);
    flush();
}

OwnWindowManager::~OwnWindowManager()
{
    // pid_ is positive only when fork succeeded and the child has not been reaped. SIGTERM is
    // followed by a blocking waitpid so no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // Gone once the server has seen its connection close, so that the next one's start is not taken for it.
    if (display_ && managing_) {
        // Polls every 10 ms, up to waitLimit. It runs only after a successful start, so a failed
        // start does not wait here.
        const Atom selection = XInternAtom(display_, "WM_S0", False);
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (XGetSelectionOwner(display_, selection) != None && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (display_)
        XCloseDisplay(display_);
}

// XSync with False waits until the server has processed every request sent so far, and keeps
// queued events rather than discarding them.
void OwnWindowManager::flush()
{
    XSync(display_, False);
}

void OwnWindowManager::minimize(unsigned long window)
{
    // ICCCM's iconify request. The manager answers by setting WM_STATE, which isIconic reads.
    sendToRoot(display_, window, "WM_CHANGE_STATE", IconicState);
    flush();
}

void OwnWindowManager::close(unsigned long window)
{
    // EWMH _NET_CLOSE_WINDOW takes a timestamp, then a source indication where 2 means a pager.
    sendToRoot(display_, window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
    flush();
}

void OwnWindowManager::focus(unsigned long window)
{
    // Goes straight to the server, so openbox never sees a request. RevertToParent sends the focus
    // to the parent if `window` becomes unviewable.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    flush();
}

unsigned long OwnWindowManager::inputFocus()
{
    Window focus = None;
    int revert = 0;
    // The focus window may be None or PointerRoot rather than a client window; `revert` is read
    // and ignored.
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

void OwnWindowManager::settle()
{
    // The manager handles what reaches it in order: once it has answered a request sent now, it has handled all
    // before it. Only a hang outlasts the suite's bound.
    const Window probe = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    sendToRoot(display_, probe, "_NET_REQUEST_FRAME_EXTENTS", 0);
    flush();
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (propertyItems(display_, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XDestroyWindow(display_, probe);
    flush();
}

bool OwnWindowManager::isIconic(unsigned long window)
{
    // The type of WM_STATE is the WM_STATE atom itself, and item 0 is the state. A window without
    // the property counts as not iconic.
    const Atom state = XInternAtom(display_, "WM_STATE", False);
    const auto values = propertyItems(display_, window, "WM_STATE", state);
    return !values.empty() && values[0] == IconicState;
}

unsigned long OwnWindowManager::activeWindow()
{
    // 0 when the root window has no _NET_ACTIVE_WINDOW of type WINDOW.
    const auto values = propertyItems(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? 0 : values[0];
}

std::vector<unsigned long> OwnWindowManager::stacking()
{
    return propertyItems(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

unsigned long OwnWindowManager::windowOf(long pid)
{
    // Takes the first match in stacking order, that is, the bottommost of the process's windows.
    const auto windows = windowsOf(pid);
    return windows.empty() ? None : windows.front();
}

std::vector<unsigned long> OwnWindowManager::windowsOf(long pid)
{
    std::vector<unsigned long> windows;
    // Reads _NET_WM_PID once per managed window, a server round trip each. Windows without that
    // property are skipped.
    for (const unsigned long window : stacking())
        if (const auto owner = propertyItems(display_, window, "_NET_WM_PID", XA_CARDINAL);
            !owner.empty() && owner[0] == static_cast<unsigned long>(pid))
            windows.push_back(window);
    return windows;
}

std::string OwnWindowManager::title(unsigned long window)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Reads up to 1024 32-bit units (4096 bytes) of UTF8_STRING. For format 8, `count` is a byte
    // count. A missing property or any other type or format gives "".
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

OwnWindowManager::Area OwnWindowManager::area(unsigned long window)
{
    Window root = None, child = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry's x and y are relative to the parent, which is a frame once openbox reparents
    // the window. Translating the window's origin to root coordinates overwrites them. Width and
    // height leave the border out. Failure gives an all-zero Area.
    if (!XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, int(width), int(height)};
}

OwnWindowManager::Area OwnWindowManager::screen()
{
    const int number = DefaultScreen(display_);
    // The default screen's size in pixels, with origin (0, 0).
    return {0, 0, DisplayWidth(display_, number), DisplayHeight(display_, number)};
}

void OwnWindowManager::movePointer(int x, int y)
{
    // With src None, the pointer moves to absolute (x, y) in root coordinates, whatever its
    // current position.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    flush();
}

} // namespace parlane::testing

#include "platform/workspace/Workspace.h"

#include "platform/files/FileOps.h"
#include "platform/keys/X11ErrorTrap.h"
#include "platform/log/Logger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace parlane::platform {

namespace {

const Logger& logger()
{
    static const Logger log("Workspace");
    return log;
}

// Whether `machine` (a window's WM_CLIENT_MACHINE; "" when it names none) is this computer.
bool isThisComputer(const std::string& machine)
{
    if (machine.empty() || machine == "localhost")
        return true;
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) != 0)
        return false;
    // One name may be qualified by the domain and the other not.
    const auto host = [](std::string_view name) { return name.substr(0, name.find('.')); };
    return machine == own || host(machine) == host(own);
}

// The names /proc shows of the process into `facts`; what it keeps from us (another user's process) stays unknown.
// Its open files are looked at only when a paste needs them, off the main thread (WindowInspector.h).
void readProcess(pid_t pid, WindowFacts& facts)
{
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    const std::string program = readFile(folder / "comm").value_or("");
    facts.program = program.substr(0, program.find('\n'));
    std::error_code error;
    std::string executable = std::filesystem::read_symlink(folder / "exe", error).filename().string();
    // An executable replaced since it started (an upgrade) keeps its name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (executable.ends_with(kDeleted))
        executable.resize(executable.size() - kDeleted.size());
    facts.executable = std::move(executable);
}

} // namespace

bool Workspace::isCurrentProcess(const RunningApplication& app)
{
    return app.processIdentifier != 0 && app.processIdentifier == ::getpid();
}

struct X11Workspace::X11 {
    ::Display* display = nullptr;
    ::Window root = 0;
    Atom netActiveWindow = 0;
    Atom netWmPid = 0;
    Atom netSupported = 0;
    Atom netSupportingWmCheck = 0;
    bool clientIds = false; // the server tells which process holds a window's connection (X-Resource 1.2)

    ~X11()
    {
        if (display)
            XCloseDisplay(display);
    }

    // One 32-bit item of a window property (windows and cardinals arrive as longs).
    std::optional<unsigned long> cardinal(::Window window, Atom property, Atom type)
    {
        X11ErrorTrap trap(display);
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                                              &count, &after, &data);
        std::optional<unsigned long> value;
        if (trap.sync() == 0 && status == Success && data && actualType == type && format == 32 && count == 1)
            value = reinterpret_cast<unsigned long*>(data)[0];
        if (data)
            XFree(data);
        return value;
    }

    bool windowManagerHandlesActivation()
    {
        auto check = cardinal(root, netSupportingWmCheck, XA_WINDOW);
        if (!check || *check == 0)
            return false;
        auto own = cardinal(*check, netSupportingWmCheck, XA_WINDOW);
        if (!own || *own != *check)
            return false; // a stale check window of a window manager that is gone
        X11ErrorTrap trap(display);
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool supported = false;
        if (XGetWindowProperty(display, root, netSupported, 0, 4096, False, XA_ATOM, &actualType, &format, &count,
                               &after, &data) == Success &&
            data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                supported = supported || atoms[i] == netActiveWindow;
        }
        if (data)
            XFree(data);
        return trap.sync() == 0 && supported;
    }

    // The child of the root that holds `window` (0 when the window is gone or is the root itself).
    ::Window topLevel(::Window window)
    {
        X11ErrorTrap trap(display);
        while (window != 0 && window != root) {
            ::Window rootReturn = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count) || trap.sync() != 0)
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
        return 0;
    }

    ::Window active()
    {
        // Only a window manager that still runs keeps _NET_ACTIVE_WINDOW true: one that ended leaves it behind, naming
        // a window that may be gone or no longer have the focus.
        if (windowManagerHandlesActivation())
            return cardinal(root, netActiveWindow, XA_WINDOW).value_or(0);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == None || focus == PointerRoot)
            return 0;
        return topLevel(focus);
    }

    // The process a top-level window names (_NET_WM_PID), and the window that names it: the window itself, else a
    // client window inside a frame; none found, 0 for both.
    std::pair<pid_t, ::Window> processNamedBy(::Window window)
    {
        if (auto pid = cardinal(window, netWmPid, XA_CARDINAL))
            return {pid_t(*pid), window};
        X11ErrorTrap trap(display);
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        std::pair<pid_t, ::Window> named{0, 0};
        if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) && trap.sync() == 0) {
            for (unsigned int i = 0; i < count && named.second == 0; ++i)
                if (auto childPid = cardinal(children[i], netWmPid, XA_CARDINAL))
                    named = {pid_t(*childPid), children[i]};
        }
        if (children)
            XFree(children);
        return named;
    }

    // The process on this computer that holds the connection `window` was made on, as the X server knows it; 0 where
    // it cannot tell. A sandboxed program (Flatpak) names in _NET_WM_PID a process of its own pid namespace, which on
    // the host is another process or none.
    pid_t clientProcessOf(::Window window)
    {
        if (!clientIds)
            return 0;
        X11ErrorTrap trap(display);
        XResClientIdSpec asked{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        pid_t pid = 0;
        if (XResQueryClientIds(display, 1, &asked, &count, &values) == Success && trap.sync() == 0) {
            for (long i = 0; i < count && pid <= 0; ++i)
                pid = XResGetClientPid(&values[i]);
        }
        if (values)
            XResClientIdsDestroy(count, values);
        return pid > 0 ? pid : 0;
    }

    // WM_CLASS into `facts`.
    void classOf(::Window window, WindowFacts& facts)
    {
        X11ErrorTrap trap(display);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) && trap.sync() == 0) {
            facts.instance = hint.res_name ? hint.res_name : "";
            facts.windowClass = hint.res_class ? hint.res_class : "";
        }
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }

    // WM_CLIENT_MACHINE: the computer the window's program runs on; "" when the window does not say.
    std::string machineOf(::Window window)
    {
        X11ErrorTrap trap(display);
        XTextProperty property{};
        std::string name;
        if (XGetWMClientMachine(display, window, &property) && trap.sync() == 0 && property.value &&
            property.format == 8)
            name.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        if (property.value)
            XFree(property.value);
        return name;
    }
};

X11Workspace::X11Workspace()
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    x11_ = std::make_unique<X11>();
    x11_->display = display;
    x11_->root = DefaultRootWindow(display);
    x11_->netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    x11_->netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    x11_->netSupported = XInternAtom(display, "_NET_SUPPORTED", False);
    x11_->netSupportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    int event = 0, error = 0, major = 0, minor = 0;
    x11_->clientIds = XResQueryExtension(display, &event, &error) &&
        XResQueryVersion(display, &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 2));
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::connected() const
{
    return x11_ != nullptr;
}

unsigned long X11Workspace::activeWindow()
{
    return x11_ ? x11_->active() : 0;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!x11_)
        return std::nullopt;
    const ::Window window = x11_->active();
    if (window == 0)
        return std::nullopt;
    RunningApplication app;
    app.window = window;
    const auto [named, namedBy] = x11_->processNamedBy(window);
    app.processIdentifier = named;
    x11_->classOf(window, app.facts);
    // A window of a program on another computer (ssh -X) names a process there, and its connection is ssh's.
    if (isThisComputer(x11_->machineOf(window))) {
        // Asked of the window that names a process, or of the window itself where it is a client's (it has a
        // class), never of a window manager's frame.
        const bool clientWindow = namedBy != 0 || !app.facts.windowClass.empty() || !app.facts.instance.empty();
        if (const pid_t holder = clientWindow ? x11_->clientProcessOf(namedBy ? namedBy : window) : 0)
            app.processIdentifier = app.clientProcess = holder;
        if (app.processIdentifier != 0)
            readProcess(app.processIdentifier, app.facts);
    }
    app.applicationId = app.facts.windowClass.empty() ? app.facts.executable : app.facts.windowClass;
    return app;
}

void X11Workspace::activate(const RunningApplication& app)
{
    if (!x11_ || app.window == 0)
        return;
    ::Display* display = x11_->display;
    X11ErrorTrap trap(display);
    if (x11_->windowManagerHandlesActivation()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = app.window;
        event.xclient.message_type = x11_->netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // a request on the user's behalf, as a pager makes it
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(display, x11_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display, app.window);
        XSetInputFocus(display, app.window, RevertToParent, CurrentTime);
    }
    if (trap.sync() != 0)
        logger().notice("the window to activate is gone");
}

bool X11Workspace::isActive(const RunningApplication& app)
{
    return x11_ && app.window != 0 && x11_->active() == app.window;
}

} // namespace parlane::platform

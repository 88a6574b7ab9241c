// Another X client for the X11 tests, run as a child process. Modes:
//   window [<class> <paste chord> [instance=<name>] [program=<name>] [pty|pty=child] [machine=<host>]
//           [read-late|read-elsewhere|read-aside|read-when-told] [from-terminal]]
//           a top-level window with _NET_WM_PID and WM_CLASS "parlane-peer"/"ParlanePeer" (or <class>, and the
//           instance name given); the process takes the name given, holds a pseudo-terminal (its master side, or
//           a process it started holds it, until the command "end-terminal-host" ends that one: "ended"; with
//           "pty=child-late" that process opens it only at the command "open-terminal": "opened") and
//           names another computer in WM_CLIENT_MACHINE when asked. With "read-late" it reads the selection 0.2 s after
//           its chord's press, as a busy program does; with "read-elsewhere" it reads it through a window of a second
//           connection of its own, as a program whose clipboard code has a connection of its own does; with
//           "read-aside" another process of its executable reads it, as Wine's explorer.exe does for a Windows
//           program (each prints "paste <text>" as before); with "read-when-told" it reads it only at the command
//           "read-now", as a program busy for a while after the chord does. The command "read-aside" has such a
//           process read CLIPBOARD at once, as a helper of the program's own may, and "read-aside-in-terminal" one
//           that runs in a terminal the program holds, as a program started in a terminal's shell does ("read aside"
//           once it has ended). With "from-terminal" the process started is a
//           stand-in terminal (it holds a pseudo-terminal's master side) whose shell (a session of its own, in that
//           terminal) started the window's process, leading a process group of its own as a shell's job does. It prints "window <id>", then one line per
//           event: "focus", "press <keysym name>", "release <keysym name>", and on a press of its paste chord
//           (Ctrl+V; or "ctrl+shift": Ctrl+Shift+V, as terminals take it; "shift+insert": Shift+Insert, which pastes
//           the PRIMARY selection, as xterm takes it; "shift+insert=clipboard": Shift+Insert reading the
//           CLIPBOARD, as QTerm takes it; "none": no chord) it asks for the CLIPBOARD (or PRIMARY)
//           selection as UTF8_STRING and prints "paste <text>" (or "paste-failed"); a mouse button pressed in it
//           prints "button <number> <x> <y>" (window coordinates).
//   ewmh    a stand-in window manager's activation: announces _NET_SUPPORTING_WM_CHECK and _NET_SUPPORTED,
//           and answers each _NET_ACTIVE_WINDOW request by focusing the window and setting the root's
//           _NET_ACTIVE_WINDOW; prints "ready", then "activated <id>" per request. Cleans up on exit.
//   ewmh-refusing  the same announcement, but it refuses every request ("refused <id>"), as focus-stealing
//           prevention does.
//   clipboard-text, clipboard-large, clipboard-huge, clipboard-giant, clipboard-slow, clipboard-stalling,
//   clipboard-image, clipboard-files, clipboard-silent, clipboard-late
//           another program's copy: takes the CLIPBOARD selection at a fresh server time with a window of
//           WM_CLASS "ParlanePeerCopy" and prints "ready"; it offers the text "peer secret" (UTF8_STRING), a text of
//           300,000, of 20 MiB or of 200 MiB letters a…z a… sent in parts (INCR), the 300,000 letters with 0.25 s
//           before each part (1.5 s in all), the first part of them and then nothing more (these two say "part <n>"
//           after each part), a PNG image only, a file list (text/uri-list) only, never answers a request (it says
//           "asked" to each), or answers "peer secret" 0.8 s late, as a busy program does.
//   primary-text  the same as clipboard-text for the PRIMARY selection (the text selected last), with the text
//           "peer selection".
//           The line "claim" on standard input takes the selection again at a time later than the last
//           claim and prints "claimed"; losing it prints "lost".
//   clipboard-manager  a clipboard manager that takes over every copy: whenever another program owns
//           CLIPBOARD, it reads the text and claims the selection with that text at once ("took <text>"), and
//           when nobody owns it, it claims it again with its last text ("refilled"); it serves its text.
//   clipboard-rewriter  the same, but the text it takes over and serves is rewritten: "rewritten <text>".
//   clipboard-keeper  a clipboard manager that saves only when asked (ICCCM's CLIPBOARD_MANAGER): it owns
//           CLIPBOARD_MANAGER and prints "ready"; asked to SAVE_TARGETS, it reads CLIPBOARD as UTF8_STRING, answers
//           and prints "saved <text>" (or "save-failed"); once CLIPBOARD has no owner, it claims it with the saved text,
//           prints "took over" and serves it.
//   clipboard-several-keeper  the same, but it reads the text as GNOME's and Xfce's managers do: UTF8_STRING and
//           text/plain;charset=utf-8 in one MULTIPLE request (a text of one part only).
//   clipboard-deaf-keeper  owns CLIPBOARD_MANAGER, prints "ready" and never answers.
//   clipboard-slow-keeper  the keeper, but it waits 0.6 s before it reads the text, as a busy manager does.
//   clipboard-refusing-keeper  the keeper, but it reads nothing and answers that it has no text.
//   clipboard-mute-keeper  the keeper, but it never answers: it reads the text and prints "saved <text>" only.
//   clipboard-seizing-keeper  the keeper, but it never answers: it reads the text and claims CLIPBOARD at once.
//   clipboard-watching-keeper  a clipboard manager that watches the clipboard, as Xfce's does: it owns
//           CLIPBOARD_MANAGER and prints "ready"; whenever a window of another program takes CLIPBOARD (and on the
//           line "read"), it reads the text and prints "read <text>"; it never answers a request to save; once
//           CLIPBOARD has no owner, it claims it with the last text read, prints "took over" and serves it.
//           Every keeper prints "asked to save" when a request to save comes, before anything else it does with it.
//   reader  prints "ready"; the line "read" reads CLIPBOARD as UTF8_STRING (in parts too; a request that
//           goes unanswered for 0.2 s is made again, for up to the tests' bound, as a part may take) and prints
//           "read <text>" (or "read-failed"); "read-primary" does the same with PRIMARY.
//   read-once <selection>  reads CLIPBOARD or PRIMARY once as UTF8_STRING, prints "paste <text>" (or
//           "paste-failed") and ends: the reading process of a window's "read-aside".
//   watcher, poller  a program that reads every text set, as a screen reader does: prints "ready", then reads
//           CLIPBOARD and PRIMARY as UTF8_STRING whenever either is taken again (its owner or the time it was
//           taken, as the TIMESTAMP target tells, changes: XFixes's notice of a new owner), or every 0.1 s
//           (poller), and prints "seen clipboard <text>" or "seen primary <text>" for each read whose text differs
//           from its last one there, or whenever the owner changed.
//   flood   prints "ready"; the line "flood <n>" asks for CLIPBOARD as UTF8_STRING n times as fast as it can,
//           without waiting for answers, and prints "flooded" once the server has handled every request.
// Texts longer than 200 bytes are printed as "<length> bytes <FNV-1a hash in hex>". All end when standard input
// closes.
#include "PeerSelections.h"
#include "ShownText.h"
#include "support/WaitLimit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace parlane::testing::peer;

// The window mode's arguments: its class, its paste chord, then any of "instance=<name>", "program=<name>" (the
// process's name, as a terminal's is), "pty" (it holds a pseudo-terminal's master side, as a terminal does),
// "pty=child" (a process it started holds one, as an editor's terminal host does, until the command
// "end-terminal-host") and "machine=<host>" (WM_CLIENT_MACHINE, as a client of another computer sets it).
struct WindowArguments {
    std::string windowClass = "ParlanePeer";
    std::string chord = "ctrl";
    std::string instance = "parlane-peer";
    std::string program;
    bool pty = false;
    bool ptyInChild = false;
    bool ptyLate = false;
    std::string machine;
    bool readLate = false;
    bool readElsewhere = false;
    bool readAside = false;
    bool readWhenTold = false;

    explicit WindowArguments(const std::vector<std::string>& arguments)
    {
        if (arguments.size() >= 2) {
            windowClass = arguments[0];
            chord = arguments[1];
        }
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            const auto value = argument.substr(argument.find('=') + 1);
            if (argument.starts_with("instance="))
                instance = value;
            else if (argument.starts_with("program="))
                program = value;
            else if (argument.starts_with("machine="))
                machine = value;
            else if (argument == "pty")
                pty = true;
            else if (argument == "pty=child")
                ptyInChild = true;
            else if (argument == "pty=child-late")
                ptyInChild = ptyLate = true;
            else if (argument == "read-late")
                readLate = true;
            else if (argument == "read-elsewhere")
                readElsewhere = true;
            else if (argument == "read-aside")
                readAside = true;
            else if (argument == "read-when-told")
                readWhenTold = true;
        }
    }
};

// A process of the peer's own that holds a pseudo-terminal until the peer ends; false when it could not start.
// The terminal's host the window's process started, until it is told to end it.
pid_t terminalHost = -1;

// Where the host opens its terminal late: the peer's end of the line that tells it to, and of its answer.
int openLater = -1;
int opened = -1;

bool startTerminalHost(bool late)
{
    int ready[2];
    int later[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(later, O_CLOEXEC) != 0)
        return false;
    const pid_t host = fork();
    if (host == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char go = 0;
        if (late) {
            (void)!write(ready[1], "y", 1);
            if (read(later[0], &go, 1) != 1)
                _exit(0);
        }
        const bool held = posix_openpt(O_RDWR | O_NOCTTY) >= 0;
        (void)!write(ready[1], held ? "y" : "n", 1);
        if (held)
            pause();
        _exit(0);
    }
    close(later[0]);
    char answer = 'n';
    const bool started = host > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    if (late) {
        openLater = later[1];
        opened = ready[0];
    } else {
        close(later[1]);
        close(ready[0]);
    }
    close(ready[1]);
    terminalHost = host;
    return started;
}

// `selection` read through a window of a second connection to the server, closed after.
std::optional<std::string> readElsewhere(Atom selection)
{
    Display* first = display;
    display = XOpenDisplay(nullptr);
    if (!display) {
        display = first;
        return std::nullopt;
    }
    const Window reader = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, reader, PropertyChangeMask);
    const Atom property = XInternAtom(display, "PARLANE_PEER_ELSEWHERE", False);
    // Atoms are the server's: the same on every connection.
    auto text = readSelection(selection, reader, property, serverTime(reader, CurrentTime), parlane::testing::waitLimit);
    XCloseDisplay(display);
    display = first;
    return text;
}

// `selection` read by another process of this executable ("read-once"), which prints what it read; false where it
// could not be started. `inATerminal`: that process runs in a terminal the program holds, as one started in a
// terminal's shell does (the session it leads has that terminal).
bool readAside(const char* selection, bool inATerminal = false)
{
    const int master = inATerminal ? posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (inATerminal && (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0))
        return false;
    const std::string terminal = inATerminal ? ptsname(master) : "";
    const pid_t reader = fork();
    if (reader == 0) {
        if (inATerminal && (setsid() < 0 || open(terminal.c_str(), O_RDWR) < 0))
            _exit(4);
        execl("/proc/self/exe", "parlane_x11_peer", "read-once", selection, nullptr);
        _exit(127);
    }
    const bool read = reader > 0 && waitpid(reader, nullptr, 0) == reader;
    if (master >= 0)
        close(master);
    return read;
}

int runWindow(const WindowArguments& arguments)
{
    if (!arguments.program.empty())
        prctl(PR_SET_NAME, arguments.program.c_str());
    // Held until the peer ends.
    if (arguments.pty && posix_openpt(O_RDWR | O_NOCTTY) < 0)
        return 4;
    if (arguments.ptyInChild && !startTerminalHost(arguments.ptyLate))
        return 4;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0xffffff);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (!arguments.machine.empty())
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(arguments.machine.data()),
                        int(arguments.machine.size()));
    XClassHint hint{const_cast<char*>(arguments.instance.c_str()), const_cast<char*>(arguments.windowClass.c_str())};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | FocusChangeMask | PropertyChangeMask);
    XMapRaised(display, window);
    XSync(display, False);
    say("window " + std::to_string(window));

    const Atom target = XInternAtom(display, "PARLANE_PEER_PASTE", False);
    const std::string& chord = arguments.chord;
    // The selection its chord pastes, the chord's modifiers and key.
    const bool insert = chord == "shift+insert" || chord == "shift+insert=clipboard";
    const bool primary = chord == "shift+insert";
    const Atom pasted = XInternAtom(display, primary ? "PRIMARY" : "CLIPBOARD", False);
    const unsigned int modifiers = insert ? ShiftMask : chord == "ctrl+shift" ? ControlMask | ShiftMask : ControlMask;
    const KeySym key = insert ? XK_Insert : XK_v;
    while (waitForEvents()) {
        for (const auto& command : commands) {
            if (command == "open-terminal" && openLater >= 0) {
                char answer = 'n';
                const bool done = write(openLater, "o", 1) == 1 && read(opened, &answer, 1) == 1 && answer == 'y';
                say(done ? "opened" : "not opened");
            }
            if (command == "read-aside" || command == "read-aside-in-terminal")
                say(readAside("CLIPBOARD", command == "read-aside-in-terminal") ? "read aside" : "paste-failed");
            if (command == "end-terminal-host" && terminalHost > 0) {
                kill(terminalHost, SIGKILL);
                waitpid(terminalHost, nullptr, 0);
                terminalHost = -1;
                say("ended");
            }
            if (command == "read-now" && arguments.readWhenTold) {
                const auto text = readSelection(pasted, window, target, CurrentTime, parlane::testing::waitLimit);
                say(text ? "paste " + parlane::testing::shownText(*text) : std::string("paste-failed"));
            }
        }
        commands.clear();
        if (XPending(display) == 0)
            continue;
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case FocusIn: say("focus"); break;
        case KeyPress:
        case KeyRelease: {
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(sym);
            say(std::string(event.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
            const unsigned int held = event.xkey.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
            if (event.type == KeyPress && sym == key && chord != "none" && held == modifiers &&
                !arguments.readWhenTold) {
                if (arguments.readLate)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (arguments.readAside) {
                    if (!readAside(primary ? "PRIMARY" : "CLIPBOARD"))
                        say("paste-failed");
                    break;
                }
                const auto text = arguments.readElsewhere
                    ? readElsewhere(pasted)
                    : readSelection(pasted, window, target, event.xkey.time, parlane::testing::waitLimit);
                say(text ? "paste " + parlane::testing::shownText(*text) : std::string("paste-failed"));
            }
            break;
        }
        case ButtonPress:
            say("button " + std::to_string(event.xbutton.button) + " " + std::to_string(event.xbutton.x) + " " +
                std::to_string(event.xbutton.y));
            break;
        default: break;
        }
    }
    return 0;
}

int runEwmh(bool refusing)
{
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Window checkWindow = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XChangeProperty(display, checkWindow, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&active), 1);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    say("ready");
    while (waitForEvents()) {
        commands.clear();
        if (XPending(display) == 0)
            continue;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != active)
            continue;
        const Window window = event.xclient.window;
        if (refusing) {
            say("refused " + std::to_string(window));
            continue;
        }
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(display, False);
        say("activated " + std::to_string(window));
    }
    XDeleteProperty(display, root, check);
    XDeleteProperty(display, root, supported);
    XDeleteProperty(display, root, active);
    XSync(display, False);
    return 0;
}

int runClipboard(const std::string& kind, const char* selectionName)
{
    const Atom selection = XInternAtom(display, selectionName, False);
    const Window window = hiddenWindow();
    XClassHint hint{const_cast<char*>("parlane-peer-copy"), const_cast<char*>("ParlanePeerCopy")};
    XSetClassHint(display, window, &hint);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom png = XInternAtom(display, "image/png", False);
    const Atom uriList = XInternAtom(display, "text/uri-list", False);
    const bool text = kind == "text" || kind == "selection" || kind == "large" || kind == "huge" || kind == "giant" ||
        kind == "slow" || kind == "stalling" || kind == "late";
    const Atom offered = text ? utf8 : kind == "image" ? png : uriList;
    if (kind == "slow")
        pace = {.pause = std::chrono::milliseconds(250), .told = true};
    else if (kind == "stalling")
        pace = {.parts = 1, .told = true};
    const std::string content = kind == "selection"                 ? "peer selection"
        : kind == "text" || kind == "late"                        ? "peer secret"
        : kind == "large" || kind == "slow" || kind == "stalling" ? letters(300000)
        : kind == "huge"                                          ? letters(20 * 1024 * 1024)
        : kind == "giant"                                         ? letters(200 * 1024 * 1024)
        : kind == "image"                                         ? std::string("\x89PNG\r\n\x1a\n", 8)
                                                                  : "file:///tmp/peer.txt\r\n";
    Time claimed = 0;
    claimSelection(selection, window, claimed);
    say("ready");
    while (waitForEvents()) {
        for (const auto& command : commands)
            if (command == "claim") {
                claimSelection(selection, window, claimed);
                say("claimed");
            }
        commands.clear();
        if (XPending(display) == 0)
            continue;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            say("lost");
        else if (event.type == SelectionRequest && kind == "silent")
            say("asked");
        else if (event.type == SelectionRequest) {
            if (kind == "late")
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
            serveRequest(event.xselectionrequest, content, offered);
        }
    }
    return 0;
}

int runManager(bool rewrites)
{
    const Window window = hiddenWindow();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incoming = XInternAtom(display, "PARLANE_PEER_MANAGED", False);
    std::optional<std::string> kept;
    Window tried = None; // an owner whose text could not be read is not asked again
    Time claimed = 0;
    say("ready");
    while (idle(2)) {
        commands.clear();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest && kept)
                serveRequest(event.xselectionrequest, *kept, utf8);
        }
        const Window owner = XGetSelectionOwner(display, clipboard);
        if (owner == None && kept) {
            claimSelection(clipboard, window, claimed);
            say("refilled");
        } else if (owner != None && owner != window && owner != tried) {
            if (auto copy = readClipboard(window, incoming, CurrentTime)) {
                kept = rewrites ? "rewritten " + *copy : std::move(*copy);
                claimSelection(clipboard, window, claimed);
                say("took " + parlane::testing::shownText(*kept));
                tried = None;
            } else {
                tried = owner;
            }
        }
    }
    return 0;
}

// CLIPBOARD as UTF8_STRING and text/plain;charset=utf-8 in one MULTIPLE request, each into a property of its own
// on `window`; the UTF-8 text when both came.
std::optional<std::string> readSeveral(Window window)
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom multiple = XInternAtom(display, "MULTIPLE", False);
    const Atom list = XInternAtom(display, "PARLANE_PEER_SEVERAL", False);
    const Atom pairs[4] = {XInternAtom(display, "UTF8_STRING", False), XInternAtom(display, "PARLANE_PEER_A", False),
                           XInternAtom(display, "text/plain;charset=utf-8", False),
                           XInternAtom(display, "PARLANE_PEER_B", False)};
    XChangeProperty(display, window, list, XInternAtom(display, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs), 4);
    XConvertSelection(display, clipboard, multiple, list, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!waitForEvent(event, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.target == multiple;
        }, std::chrono::seconds(5)) || event.xselection.property == None)
        return std::nullopt;
    // The pairs as the owner left them: one whose target it could not convert names no property.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, list, 0, 4, True, AnyPropertyType, &type, &format, &count, &after, &data);
    const bool filled = data && format == 32 && count == 4 && reinterpret_cast<const Atom*>(data)[1] == pairs[1] &&
        reinterpret_cast<const Atom*>(data)[3] == pairs[3];
    if (data)
        XFree(data);
    if (!filled)
        return std::nullopt;
    Atom plainType = None;
    const std::string text = takeProperty(window, pairs[1], type);
    const std::string plain = takeProperty(window, pairs[3], plainType);
    if (type != pairs[0] || plainType != pairs[2] || plain != text)
        return std::nullopt;
    return text;
}

// How a clipboard manager goes about keeping the clipboard's text.
struct Keeping {
    bool answers = true;  // reads the text when asked to save it, and says whether it has it
    bool several = false; // reads it in one MULTIPLE request
    bool reads = true;    // reads it at all when asked (an answer then refuses)
    bool confirms = true; // answers once it has it
    bool seizes = false;  // claims CLIPBOARD as soon as it has the text, not once it has no owner
    bool watches = false; // reads the text of every new owner of CLIPBOARD, unasked
    std::chrono::milliseconds before{0}; // waits this long before it reads
};

int runKeeper(const Keeping& keeping)
{
    const Window window = hiddenWindow();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incoming = XInternAtom(display, "PARLANE_PEER_KEPT", False);
    Time claimed = 0;
    claimSelection(manager, window, claimed);
    say("ready");
    std::optional<std::string> kept;
    bool owning = false;
    Window watched = None;
    while (idle(5)) {
        const bool readAgain = std::find(commands.begin(), commands.end(), "read") != commands.end();
        commands.clear();
        // Asked before the events are handled: a request that came before the owner changed is handled first.
        const Window owner = XGetSelectionOwner(display, clipboard);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest || !keeping.answers)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.selection == clipboard && kept) {
                serveRequest(request, *kept, utf8);
            } else if (request.selection == manager && request.target == saveTargets) {
                say("asked to save");
                if (!keeping.reads && !keeping.confirms)
                    continue;
                std::this_thread::sleep_for(keeping.before);
                if (keeping.reads)
                    kept = keeping.several ? readSeveral(window) : readClipboard(window, incoming, CurrentTime);
                if (keeping.confirms) {
                    XSelectionEvent answer{};
                    answer.type = SelectionNotify;
                    answer.requestor = request.requestor;
                    answer.selection = manager;
                    answer.target = saveTargets;
                    answer.time = request.time;
                    answer.property = kept ? request.property : None;
                    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
                    XFlush(display);
                }
                say(kept ? "saved " + parlane::testing::shownText(*kept) : std::string("save-failed"));
            }
        }
        if (keeping.watches && owner != None && owner != window && (owner != watched || readAgain)) {
            watched = owner;
            if (auto text = readClipboard(window, incoming, CurrentTime)) {
                kept = std::move(text);
                say("read " + parlane::testing::shownText(*kept));
            }
        }
        // Asked again: the owner seen before the events may be none from before a claim that has come since, and the
        // text read meanwhile from that claim's owner, who still holds it.
        if (kept && !owning && (keeping.seizes || XGetSelectionOwner(display, clipboard) == None)) {
            claimSelection(clipboard, window, claimed);
            owning = true;
            say("took over");
        }
    }
    return 0;
}

int runReader()
{
    const Window window = hiddenWindow();
    say("ready");
    int requests = 0;
    while (waitForEvents()) {
        for (const auto& command : commands)
            if (command == "read" || command == "read-primary") {
                const Atom selection = XInternAtom(display, command == "read" ? "CLIPBOARD" : "PRIMARY", False);
                // An owner may drop requests while it is flooded: a request that goes unanswered is made again. Each
                // into a property of its own, so that a busy owner's late answer to the one given up on, and the
                // parts it then sends, never mix with the new one's.
                std::optional<std::string> text;
                const auto deadline = std::chrono::steady_clock::now() + parlane::testing::waitLimit;
                while (!text && std::chrono::steady_clock::now() < deadline) {
                    const std::string name = "PARLANE_PEER_READ_" + std::to_string(++requests);
                    const Atom property = XInternAtom(display, name.c_str(), False);
                    text = readSelection(selection, window, property, CurrentTime, std::chrono::milliseconds(200));
                }
                say(text ? "read " + parlane::testing::shownText(*text) : std::string("read-failed"));
            }
        commands.clear();
        discardEvents();
    }
    return 0;
}

// Reads `selection` once, as UTF8_STRING, and prints "paste <text>" (or "paste-failed").
int runReadOnce(const char* selection)
{
    const Window window = hiddenWindow();
    const auto text = readSelection(XInternAtom(display, selection, False), window,
                                    XInternAtom(display, "PARLANE_PEER_READ", False), CurrentTime,
                                    parlane::testing::waitLimit);
    say(text ? "paste " + parlane::testing::shownText(*text) : std::string("paste-failed"));
    return 0;
}

// Who holds `selection` since when: its owner and the time it was taken (its TIMESTAMP; 0 where none is told).
std::pair<Window, unsigned long> takenBy(Atom selection, Window window)
{
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner == None)
        return {None, 0};
    const Atom property = XInternAtom(display, "PARLANE_PEER_TAKEN", False);
    XConvertSelection(display, selection, XInternAtom(display, "TIMESTAMP", False), property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!waitForEvent(
            event,
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                    e.xselection.selection == selection;
            },
            std::chrono::seconds(5)) ||
        event.xselection.property == None)
        return {owner, 0};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 1, True, AnyPropertyType, &type, &format, &count, &after, &data);
    const unsigned long time = data && format == 32 && count == 1 ? *reinterpret_cast<const unsigned long*>(data) : 0;
    if (data)
        XFree(data);
    return {owner, time};
}

// Reads both selections whenever either is taken again (`polls`: every 0.1 s).
int runWatcher(bool polls)
{
    const Window window = hiddenWindow();
    const std::pair<Atom, const char*> selections[] = {{XInternAtom(display, "CLIPBOARD", False), "clipboard"},
                                                       {XInternAtom(display, "PRIMARY", False), "primary"}};
    const Atom property = XInternAtom(display, "PARLANE_PEER_WATCHED", False);
    std::pair<Window, unsigned long> owners[2] = {};
    std::optional<std::string> last[2];
    say("ready");
    while (idle(polls ? 100 : 10)) {
        commands.clear();
        discardEvents();
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            const auto owner = polls ? std::pair(XGetSelectionOwner(display, selections[i].first), 0ul)
                                     : takenBy(selections[i].first, window);
            changed = changed || owner != owners[i];
            owners[i] = owner;
        }
        if (!changed && !polls)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (owners[i].first == None)
                continue;
            auto text = readSelection(selections[i].first, window, property, CurrentTime, std::chrono::seconds(5));
            if (text && (changed || text != last[i]))
                say(std::string("seen ") + selections[i].second + " " + parlane::testing::shownText(*text));
            last[i] = std::move(text);
        }
    }
    return 0;
}

int runFlood()
{
    const Window window = hiddenWindow();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "PARLANE_PEER_FLOOD", False);
    say("ready");
    while (waitForEvents()) {
        for (const auto& command : commands) {
            if (command.rfind("flood ", 0) != 0)
                continue;
            const unsigned long count = std::stoul(command.substr(6));
            for (unsigned long i = 0; i < count; ++i) {
                XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
                if (i % 512 == 511)
                    discardEvents(); // reads the answers, so that the server never holds them for us
            }
            XSync(display, False);
            discardEvents();
            say("flooded");
        }
        commands.clear();
        discardEvents();
    }
    return 0;
}

} // namespace

// In a stand-in terminal: its shell starts the process that returns, which goes on as the program; the terminal and
// the shell end with it, with its status.
void startFromATerminalsShell()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        _exit(4);
    const auto endWith = [](pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    };
    const pid_t shell = fork();
    if (shell != 0)
        endWith(shell);
    const std::string terminal = ptsname(master);
    close(master);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setsid() < 0 || open(terminal.c_str(), O_RDWR) < 0)
        _exit(4);
    const pid_t program = fork();
    if (program != 0)
        endWith(program);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
}

int main(int argc, char** argv)
{
    if (argc < 2 || (argc > 2 && std::string(argv[1]) != "window" && std::string(argv[1]) != "read-once"))
        return 2;
    if (std::find(argv + 2, argv + argc, std::string("from-terminal")) != argv + argc)
        startFromATerminalsShell();
    display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    const std::string mode = argv[1];
    using namespace std::chrono_literals;
    const int status = mode == "window"      ? runWindow(WindowArguments({argv + 2, argv + argc}))
        : mode == "ewmh"                     ? runEwmh(false)
        : mode == "ewmh-refusing"            ? runEwmh(true)
        : mode == "clipboard-manager"        ? runManager(false)
        : mode == "clipboard-rewriter"       ? runManager(true)
        : mode == "clipboard-keeper"         ? runKeeper({})
        : mode == "clipboard-several-keeper" ? runKeeper({.several = true})
        : mode == "clipboard-deaf-keeper"    ? runKeeper({.answers = false})
        : mode == "clipboard-slow-keeper"    ? runKeeper({.before = 600ms})
        : mode == "clipboard-refusing-keeper" ? runKeeper({.reads = false})
        : mode == "clipboard-mute-keeper"    ? runKeeper({.confirms = false})
        : mode == "clipboard-seizing-keeper" ? runKeeper({.confirms = false, .seizes = true})
        : mode == "clipboard-watching-keeper" ? runKeeper({.reads = false, .confirms = false, .watches = true})
        : mode == "primary-text"             ? runClipboard("selection", "PRIMARY")
        : mode.starts_with("clipboard-")     ? runClipboard(mode.substr(10), "CLIPBOARD")
        : mode == "reader"                   ? runReader()
        : mode == "read-once" && argc == 3   ? runReadOnce(argv[2])
        : mode == "flood"                    ? runFlood()
        : mode == "watcher" || mode == "poller" ? runWatcher(mode == "poller")
                                             : 2;
    XCloseDisplay(display);
    return status;
}

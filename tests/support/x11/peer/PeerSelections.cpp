#include "PeerSelections.h"

#include "support/WaitLimit.h"

#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace parlane::testing::peer {

namespace {

std::string pendingInput;

// Reads what standard input has; false when it closed. Whole lines go to `commands`.
bool readInput()
{
    pollfd fd{0, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        return true;
    char buffer[256];
    const ssize_t count = read(0, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    pendingInput.append(buffer, std::size_t(count));
    for (std::size_t end; (end = pendingInput.find('\n')) != std::string::npos;) {
        commands.push_back(pendingInput.substr(0, end));
        pendingInput.erase(0, end + 1);
    }
    return true;
}

// The INCR transfer: the size first, then one part each time the requestor deletes the property, and an
// empty part at the end.
void sendInParts(const XSelectionRequestEvent& request, XSelectionEvent answer, Atom incr, const std::string& content)
{
    XSelectInput(display, request.requestor, PropertyChangeMask);
    const long size = long(content.size());
    XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    answer.property = request.property;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display);
    constexpr std::size_t kPart = 65536;
    std::size_t told = 0;
    for (std::size_t offset = 0;;) {
        XEvent event;
        do
            XWindowEvent(display, request.requestor, PropertyChangeMask, &event);
        while (event.xproperty.atom != request.property || event.xproperty.state != PropertyDelete);
        if (offset / kPart >= pace.parts)
            break;
        std::this_thread::sleep_for(pace.pause);
        const std::size_t length = std::min(kPart, content.size() - offset);
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(content.data() + offset), int(length));
        XFlush(display);
        offset += length;
        if (pace.told)
            say("part " + std::to_string(++told));
        if (length == 0)
            break;
    }
    XSelectInput(display, request.requestor, NoEventMask);
}

} // namespace

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool waitForEvents()
{
    while (XPending(display) == 0 && commands.empty()) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, 1000);
        if ((fds[1].revents & (POLLIN | POLLHUP)) && !readInput())
            return false;
    }
    return true;
}

bool idle(int ms)
{
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, 2, ms);
    return !(fds[1].revents & (POLLIN | POLLHUP)) || readInput();
}

void discardEvents()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

std::string takeProperty(Window window, Atom property, Atom& type)
{
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    XGetWindowProperty(display, window, property, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    if (data) {
        value.assign(reinterpret_cast<char*>(data), count * std::size_t(format / 8));
        XFree(data);
    }
    return value;
}

std::optional<std::string> readSelection(Atom selection, Window window, Atom property, Time time,
                                         std::chrono::milliseconds limit)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XDeleteProperty(display, window, property);
    XConvertSelection(display, selection, utf8, property, window, time);
    XFlush(display);
    XEvent event;
    if (!waitForEvent(event, [&](const XEvent& e) {
            // Not the late answer of an earlier request made into another property.
            return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.target == utf8 &&
                (e.xselection.property == property || e.xselection.property == None);
        }, limit))
        return std::nullopt;
    if (event.xselection.property == None)
        return std::nullopt;
    const auto take = [&](Atom& type) { return takeProperty(window, property, type); };
    Atom type = None;
    std::string text = take(type); // deleting it asks an incremental sender for its first part
    if (type != incr)
        return type == None ? std::nullopt : std::optional(text);
    text.clear();
    while (true) {
        if (!waitForEvent(
                event,
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                        e.xproperty.state == PropertyNewValue;
                },
                waitLimit))
            return std::nullopt;
        const std::string part = take(type);
        if (type == None)
            continue; // the notice of a value taken already (the INCR announcement's own)
        if (part.empty())
            return text;
        text += part;
    }
}

std::optional<std::string> readClipboard(Window window, Atom property, Time time)
{
    return readSelection(XInternAtom(display, "CLIPBOARD", False), window, property, time, waitLimit);
}

Time serverTime(Window window, Time after)
{
    const Atom clock = XInternAtom(display, "_PARLANE_PEER_CLOCK", False);
    while (true) {
        XChangeProperty(display, window, clock, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display, window, PropertyChangeMask, &event);
        if (event.xproperty.atom == clock && event.xproperty.time > after)
            return event.xproperty.time;
        usleep(1000);
    }
}

void serveRequest(const XSelectionRequestEvent& request, const std::string& content, Atom offered)
{
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    answer.property = None;
    if (request.target == targets) {
        const Atom list[2] = {targets, offered};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
        answer.property = request.property;
    } else if (request.target == offered && content.size() > 262144) {
        sendInParts(request, answer, incr, content);
        return;
    } else if (request.target == offered) {
        XChangeProperty(display, request.requestor, request.property, offered, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(content.data()), int(content.size()));
        answer.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display);
}

void claimSelection(Atom selection, Window window, Time& claimed)
{
    claimed = serverTime(window, claimed);
    XSetSelectionOwner(display, selection, window, claimed);
    XSync(display, False);
}

std::string letters(std::size_t size)
{
    std::string text(size, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    return text;
}

Window hiddenWindow()
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    return window;
}

} // namespace parlane::testing::peer

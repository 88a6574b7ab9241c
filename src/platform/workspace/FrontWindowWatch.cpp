#include "platform/workspace/FrontWindowWatch.h"

#include "platform/workspace/Workspace.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>

namespace parlane::platform {

struct FrontWindowWatch::X11 {
    ::Display* display = nullptr;
    Atom activeWindow = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11()
    {
        notifier.reset();
        XCloseDisplay(display);
    }
};

FrontWindowWatch::FrontWindowWatch(X11Workspace& workspace, std::function<void(const RunningApplication&)> cameToFront)
    : workspace_(workspace), cameToFront_(std::move(cameToFront))
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    x11_ = std::make_unique<X11>();
    x11_->display = display;
    x11_->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XFlush(display);
    x11_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(x11_->notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    QTimer::singleShot(0, x11_->notifier.get(), [this] { tell(); });
}

FrontWindowWatch::~FrontWindowWatch() = default;

bool FrontWindowWatch::watching() const
{
    return x11_ != nullptr;
}

void FrontWindowWatch::tellAgain()
{
    if (!x11_)
        return;
    front_ = 0;
    tell();
}

void FrontWindowWatch::read()
{
    bool changed = false;
    while (XPending(x11_->display) > 0) {
        XEvent event;
        XNextEvent(x11_->display, &event);
        changed = changed || (event.type == PropertyNotify && event.xproperty.atom == x11_->activeWindow);
    }
    if (changed)
        tell();
}

void FrontWindowWatch::tell()
{
    // A window manager may set the same window again; only another one is news.
    const unsigned long window = workspace_.activeWindow();
    if (window == 0 || window == front_)
        return;
    front_ = window;
    if (const std::optional<RunningApplication> app = workspace_.frontmostApplication(); app && app->window == window)
        cameToFront_(*app);
}

} // namespace parlane::platform

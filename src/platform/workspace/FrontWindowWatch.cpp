#include "platform/workspace/FrontWindowWatch.h"

#include "platform/workspace/ActiveWindowChanges.h"
#include "platform/workspace/Workspace.h"

#include <QTimer>

namespace parlane::platform {

FrontWindowWatch::FrontWindowWatch(X11Workspace& workspace, std::function<void(const RunningApplication&)> cameToFront)
    : workspace_(workspace), cameToFront_(std::move(cameToFront)),
      changes_(std::make_unique<ActiveWindowChanges>(nullptr, [this](unsigned long) { tell(); }))
{
    if (watching())
        QTimer::singleShot(0, changes_.get(), [this] { tell(); });
}

FrontWindowWatch::~FrontWindowWatch() = default;

bool FrontWindowWatch::watching() const
{
    return changes_->listening();
}

void FrontWindowWatch::tellAgain()
{
    if (!watching())
        return;
    front_ = 0;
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

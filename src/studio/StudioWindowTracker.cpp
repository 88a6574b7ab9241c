#include "studio/StudioWindowTracker.h"

#include "studio/StudioModals.h"

namespace parlane {

StudioWindowTracker::StudioWindowTracker(StudioWindow& studioWindow) : studioWindow_(studioWindow)
{
    studioWindow_.setHost(this);
}

StudioWindowTracker::~StudioWindowTracker()
{
    if (studioWindow_.host() == this)
        studioWindow_.setHost(nullptr);
}

bool StudioWindowTracker::find() const
{
    return window_ != nullptr && window_->isVisible();
}

// X11 has no application-level activation; activating the window below is what there is.
void StudioWindowTracker::activateApplication()
{
}

void StudioWindowTracker::bringToFront()
{
    if (window_ == nullptr)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->raise();
    // A dialog over the window (the onboarding sheet) comes with it, in front, and takes the focus.
    if (!StudioModals::of(window_).bringForward())
        window_->activateWindow();
}

} // namespace parlane

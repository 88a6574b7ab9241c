#pragma once
// The windowing side of StudioWindow on Qt: the one studio window the scene registers (not merely the first
// visible window: the onboarding sheet and the floating panels are windows too). Bringing it forward raises it
// and activates it, or, with a dialog over it (the onboarding sheet), brings the dialog forward in front of it and
// activates the dialog; a window manager may refuse the focus, and nothing more is tried.

#include "app/StudioWindow.h"

#include <QPointer>
#include <QWidget>

namespace parlane {

class StudioWindowTracker : public StudioWindowHost {
public:
    // Registers itself with `studioWindow`, which outlives it, for its lifetime.
    explicit StudioWindowTracker(StudioWindow& studioWindow);
    ~StudioWindowTracker() override;
    StudioWindowTracker(const StudioWindowTracker&) = delete;
    StudioWindowTracker& operator=(const StudioWindowTracker&) = delete;

    void track(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }

    bool find() const override;
    void activateApplication() override;
    void bringToFront() override;

private:
    StudioWindow& studioWindow_;
    QPointer<QWidget> window_;
};

} // namespace parlane

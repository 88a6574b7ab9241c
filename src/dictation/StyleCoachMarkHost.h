#pragma once
// The one-time hint under the recording panel that points at its Style picker, as the panel manager asks for it
// (StyleCoachMarkManager is the application's; tests use a double that records the calls). Main thread only.

#include <QRect>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class StyleCoachMarkHost {
public:
    virtual ~StyleCoachMarkHost() = default;

    // Called for every new take, after the panel was placed and brought to the front, with the panel's frame.
    // Shows the hint under `anchor` (right edges aligned, 6 points below it) unless the first preferences row of
    // `container` has seen it already or there is none; marks the row as having seen it, saves, and hides the hint
    // 6 seconds later.
    virtual void show(const QRect& anchor, platform::ModelContainer& container) = 0;
    // The panel is going: cancels the pending 6-second hide and takes the hint off the screen at once.
    virtual void cancelDismissalAndOrderOut() = 0;
};

} // namespace parlane

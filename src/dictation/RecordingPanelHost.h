#pragma once
// The window side of the recording panel, as the panel manager drives it. The application's implementation is a
// frameless tool window that floats above other windows, takes clicks but never focus, and is never activated;
// tests use a double that records the calls. Main thread only.

#include <QRect>

#include <memory>
#include <optional>

namespace parlane {

class TakeController;

class RecordingPanelHost {
public:
    virtual ~RecordingPanelHost() = default;

    // Creates the panel on the first call and keeps it for good (later calls do nothing): not shown yet, at the
    // origin, 88 × 36 until its content is fitted.
    virtual void ensurePanel() = 0;
    // Makes a new recording view for `take` the panel's content, replacing and releasing the previous take's view.
    virtual void setContent(std::shared_ptr<TakeController> take) = 0;
    // Sizes the panel to its content's natural size and places it: its top edge 40 points below the top of the main
    // screen's available area, centred on the main screen's full width. Without a screen the position stays.
    virtual void place() = 0;
    // Brings the panel to the front without activating this application; nothing when there is no panel.
    virtual void orderFront() = 0;
    // Takes the panel off the screen; it is neither closed nor emptied.
    virtual void orderOut() = 0;
    // The content changed its layout: on a later turn of the main loop, fit and place the panel again as `place`
    // does, unless the content reports a zero width or height or its size already equals the panel's.
    virtual void refit() = 0;
    // The panel's frame on the screen, the coach mark's anchor; none before the panel exists.
    virtual std::optional<QRect> frame() const = 0;
};

} // namespace parlane

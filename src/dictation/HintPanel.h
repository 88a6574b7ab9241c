#pragma once
// The window side of the short-lived hints over other applications (the Style HUD, the Style coach mark): a
// floating panel that clicks pass through and that never takes focus. The application's panels are made in
// views/; tests use doubles that record the calls. Main thread only.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

namespace parlane {

struct Style;

// A screen's whole area and the part of it that windows may use (without panels and docks).
struct ScreenGeometry {
    QRect frame;
    QRect available;
};

class HintPanel {
public:
    virtual ~HintPanel() = default;
    // Puts the panel's top-left corner there; nothing is clamped to a screen.
    virtual void moveTo(QPoint topLeft) = 0;
    // Shows the panel above other windows without activating this application.
    virtual void orderFront() = 0;
    // Takes the panel off the screen; it is kept for the next showing.
    virtual void orderOut() = 0;
};

class StyleHUDPanel : public HintPanel {
public:
    // Makes a new view naming `style` the panel's content, sizes the panel to its natural size and gives it.
    virtual QSize setContent(const Style& style) = 0;
    // The same with a view that says `text` (plain text) instead.
    virtual QSize setNotice(const std::string& text) = 0;
    // The main screen; none when there is no screen.
    virtual std::optional<ScreenGeometry> mainScreen() const = 0;
};

class StyleCoachMarkPanel : public HintPanel {
public:
    // Makes a new coach-mark view the panel's content, sizes the panel to its natural size and gives it.
    virtual QSize setContent() = 0;
};

} // namespace parlane

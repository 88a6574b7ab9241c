#pragma once
// A floating panel over other applications: a frameless tool window that stays above ordinary windows, has a
// clear background, is shown on every desktop and raised without activating this application and never takes
// the keyboard focus. Closing it keeps it. Its content is one view, replaced whole, and the panel takes that
// view's natural size. Panels that only inform let every click pass through to the window underneath. No window
// manager handles a panel, so it stays on every desktop and above full-screen windows and is never activated.
// Without a compositing manager the clear parts of a translucent window show black: the panel is then cut to what
// its content paints, and a one-pixel rim in the content's edge colour covers the cut so no jagged edge shows.

#include <QPointer>
#include <functional>
#include <QWidget>

namespace parlane {

class PanelRim;

enum class PanelInput { takesClicks, clickThrough };

class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    // Whether translucent windows are composed; the X server's answer when empty.
    using CompositingProbe = std::function<bool()>;

    explicit FloatingPanel(PanelInput input, CompositingProbe compositing = {});

    // The window flags and attributes of a floating panel with that input: what every floating panel sets.
    static void setUp(QWidget& window, PanelInput input);

    // Makes `view` the content (the panel takes it over and releases the previous one), sizes it and the panel
    // to the view's natural size, fits the shape and gives that size.
    QSize replaceContent(QWidget* view);
    // Cuts the panel to the content's painted pixels when nothing composes it, else shows it whole; called again
    // whenever the panel's size changes.
    void fitShape();
    QWidget* content() const { return content_; }
    // Shows the panel above other windows, on every desktop, without activating this application.
    void orderFront();
    // Takes the panel off the screen; it keeps its content.
    void orderOut();

private:
    CompositingProbe compositing_;
    QPointer<QWidget> content_;
    PanelRim* rim_ = nullptr;
};

} // namespace parlane

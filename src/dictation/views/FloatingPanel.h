#pragma once
// A floating panel over other applications: a frameless tool window that stays above ordinary windows, has a
// clear background, is shown on every desktop and raised without activating this application and never takes
// the keyboard focus. Closing it keeps it. Its content is one view, replaced whole, and the panel takes that
// view's natural size. Panels that only inform let every click pass through to the window underneath.

#include <QPointer>
#include <QWidget>

namespace parlane {

enum class PanelInput { takesClicks, clickThrough };

class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(PanelInput input);

    // The window flags and attributes of a floating panel with that input: what every floating panel sets.
    static void setUp(QWidget& window, PanelInput input);

    // Makes `view` the content (the panel takes it over and releases the previous one), sizes it and the panel
    // to the view's natural size and gives that size.
    QSize replaceContent(QWidget* view);
    QWidget* content() const { return content_; }
    // Shows the panel above other windows, on every desktop, without activating this application.
    void orderFront();
    // Takes the panel off the screen; it keeps its content.
    void orderOut();

private:
    QPointer<QWidget> content_;
};

} // namespace parlane

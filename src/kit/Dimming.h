#pragma once
// Draws a widget at a lower opacity (the screens dim disabled controls to 0.55, 0.45 or 0.4).

class QWidget;

namespace parlane {

struct Dimming {
    // 1.0 removes the dimming.
    static void set(QWidget* widget, double opacity);
    // The opacity the widget is drawn at: 1.0 when it is not dimmed.
    static double opacity(const QWidget* widget);
};

} // namespace parlane

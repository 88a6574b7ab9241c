#pragma once
// Space above a pane's part that goes with it: a holder with the space on top of the part.

class QWidget;

namespace parlane {

// `child` in a holder with `space` above it; hiding the holder hides the space too.
QWidget* spacedAbove(QWidget* child, int space);
// Shows or hides the holder that spacedAbove made for `child`.
void showHolder(QWidget* child, bool shown);

} // namespace parlane

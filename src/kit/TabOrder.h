#pragma once
// A control added to a window already on screen joins the end of the window's Tab chain, wherever its layout puts
// it: after the content of a pane whose bar it sits in. This puts it back where it stands.

#include <vector>

class QWidget;

namespace parlane {

// Puts `controls` in the Tab chain right after `after` (a control or a container of the same window), in their
// order.
void chainAfter(QWidget* after, const std::vector<QWidget*>& controls);

} // namespace parlane

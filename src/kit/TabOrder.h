#pragma once
// A control added to a window already on screen joins the end of the window's Tab chain, wherever its layout puts
// it: after the content of a pane whose bar it sits in. This puts it back where it stands, and says what Tab stops at.

#include <vector>

class QWidget;

namespace parlane {

class StudioButton;

// Puts `controls` in the Tab chain right after `after` (a control or a container of the same window), in their
// order.
void chainAfter(QWidget* after, const std::vector<QWidget*>& controls);

// Puts a pane's bar `buttons` right after `after` as chainAfter does, but the ones that destroy at once
// after the last control of `pane`: Tab from the list reaches first what one comes for, and they come last.
void chainBarButtons(QWidget* after, QWidget* pane, const std::vector<StudioButton*>& buttons);

// The first control inside `container` that Tab stops at, in its window's chain; null when there is none.
QWidget* firstTabStop(QWidget* container);

// Whether Tab stops at `widget` now: it takes the focus by Tab, is enabled and shown (or would be once `shownWith`
// is, when given), and hands the focus to no other.
bool isTabStop(const QWidget* widget, const QWidget* shownWith = nullptr);

} // namespace parlane

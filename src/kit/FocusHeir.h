#pragma once
// The one way the keyboard is kept through a rebuild: the focused control's heir takes it, then the old part goes.
//
// Where a rebuild makes the part anew (a page, a row), the heir is found by name: the control of the same object name
// in what replaces it, else the first button of the nearest named part round the old control that the new one has
// (Cancel after the Download pressed), else that part itself. Where a pane keeps its content and only a control of it
// goes or greys, the heir is found by place: the control standing where the old one stood, else the nearest in
// reading order; the pane's HeirWait keeps the focus on the pane until that heir is in place (PaneHost). The old
// part leaves only once the heir holds the focus: hiding the part that holds it would first hand the focus along the
// window's chain (to the rail, which a screen reader says).

#include <QRect>

#include <tuple>
#include <vector>

class QWidget;

namespace parlane::FocusHeir {

// The control that holds `root`'s window's keyboard focus, when it lies inside `root`; else null. The window's
// focus, not the application's: a question may stand in front.
QWidget* focusIn(const QWidget* root);

// The heir in `now` of `gone`, which stood in `was`: by the same object name, else by the nearest named part round
// it; null when neither is a Tab stop of `now`.
QWidget* byName(const QWidget* gone, const QWidget* was, QWidget* now);

// Where `widget` stands inside `root`, as its layout places it, whatever a scroll shows.
QRect placeIn(const QWidget* root, const QWidget* widget);

// How near `r` stands to `place`, in reading order, smaller is nearer: the control in the place, the ones after it
// in its row, the ones before it in its row, the rows below, the rows above; the nearest first in each. Nothing
// wraps round. The first figure says which of those five.
using Nearness = std::tuple<int, int, int>;
Nearness nearness(const QRect& r, const QRect& place);

// Gives `heir` (when there is one) the focus; then takes each of `old` out of the tree (nothing finds it any more)
// and deletes it once the event that led here is done, since the click that brought the rebuild may still be inside
// it.
void handOver(QWidget* heir, const std::vector<QWidget*>& old);

} // namespace parlane::FocusHeir

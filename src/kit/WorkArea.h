#pragma once
// The screen's work area (QScreen::availableGeometry: the screen less the desktop's panels), which the studio
// window's first size and every sheet's and dialog's place keep inside, so that no button lies past an edge.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace parlane {

struct WorkArea {
    // The work area of the screen `window` is on (the primary screen's when it is on none); empty without a screen.
    static QRect of(const QWidget* window);
    // The frame round a top-level window: as the window manager drew it once shown, before that room for a title
    // bar and borders.
    static QMargins frameOf(const QWidget* window);
    // `wanted` no larger than `area` leaves inside `frame`, and no smaller than `minimum`.
    static QSize fit(QSize wanted, QSize minimum, const QRect& area, const QMargins& frame);
    // `placed` (a window's client rectangle, `frame` round it) moved the least way that keeps it with its frame
    // inside `area`; one larger than the area keeps its top and leading edges in.
    static QRect keepInside(QRect placed, const QRect& area, const QMargins& frame);

    // What a window manager's title bar and borders take before they are known.
    static constexpr QMargins kFrameAllowance{4, 32, 4, 4};
};

} // namespace parlane

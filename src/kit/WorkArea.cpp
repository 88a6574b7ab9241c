/*
 * Sizes and places top-level windows within a screen's available geometry, allowing for the window
 * manager's frame; an empty area, as of() gives without a screen, leaves sizes and places as they
 * are.
 */
#include "kit/WorkArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace parlane {

QRect WorkArea::of(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins WorkArea::frameOf(const QWidget* window)
{
    if (window && window->isVisible()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins drawn(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        // All-zero margins, with no frame drawn yet, fall back to the allowance.
        if (drawn != QMargins())
            return drawn;
    }
    return kFrameAllowance;
}

QSize WorkArea::fit(QSize wanted, QSize minimum, const QRect& area, const QMargins& frame)
{
    if (area.isEmpty())
        return wanted;
    const QSize room = area.size().shrunkBy(frame);
    // The minimum wins over the room: room 1912x1044 and wanted 1200x1200 with minimum 800x600
    // give 1200x1044.
    return {std::max(std::min(wanted.width(), room.width()), minimum.width()),
            std::max(std::min(wanted.height(), room.height()), minimum.height())};
}

QRect WorkArea::keepInside(QRect placed, const QRect& area, const QMargins& frame)
{
    if (area.isEmpty())
        return placed;
    // An area of 1920x1080 at 0,0 with frame {4, 32, 4, 4} leaves the client between x 4 and 1915,
    // y 32 and 1075.
    const QRect inner = area.marginsRemoved(frame);
    // The far edges first, then the near ones, so that one too large keeps its top and leading edges in.
    if (placed.right() > inner.right())
        placed.moveRight(inner.right());
    if (placed.bottom() > inner.bottom())
        placed.moveBottom(inner.bottom());
    if (placed.left() < inner.left())
        placed.moveLeft(inner.left());
    if (placed.top() < inner.top())
        placed.moveTop(inner.top());
    return placed;
}

} // namespace parlane

#pragma once
// Waits for a window to be on screen, or to be the active one, bounded by the suite's own limit. QTest's waits
// for these give up after 5 s, which a loaded machine's X server and window manager can take to map and focus a
// window; a header of its own, as the rest of the support library does without the GUI modules.
//
//     ASSERT_TRUE(waitForActive(window));

#include "support/WaitUntil.h"

#include <QWidget>
#include <QWindow>

#include <string>

namespace parlane::testing {

// Whether the native window that holds `widget` is on screen now.
inline bool windowExposed(const QWidget* widget)
{
    const QWindow* window = widget->window()->windowHandle();
    return window && window->isExposed();
}

inline bool windowActive(const QWidget* widget)
{
    const QWindow* window = widget->window()->windowHandle();
    return window && window->isActive();
}

namespace detail {
inline std::string windowName(const QWidget* widget)
{
    const QWidget* window = widget->window();
    const QString name = window->objectName();
    return std::string(window->metaObject()->className()) + (name.isEmpty() ? "" : " " + name.toStdString());
}
} // namespace detail

[[nodiscard]] inline ::testing::AssertionResult waitForExposed(const QWidget* widget)
{
    return waitUntil([widget] { return windowExposed(widget); }, "the window (" + detail::windowName(widget) + ") on screen");
}

[[nodiscard]] inline ::testing::AssertionResult waitForActive(const QWidget* widget)
{
    return waitUntil([widget] { return windowActive(widget); }, "the window (" + detail::windowName(widget) + ") active");
}

} // namespace parlane::testing

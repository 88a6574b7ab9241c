#pragma once
// A window property's 32-bit items, read on a connection of the test's own.
// Include it after Qt's headers: Xlib's macros clash with their names.

#include <X11/Xlib.h>

#include <vector>

namespace parlane::testing {

// Xlib hands the items as longs; empty when the window has no such property of that type.
inline std::vector<unsigned long> propertyItems(Display* display, Window window, const char* property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data)
        XFree(data);
    return values;
}

} // namespace parlane::testing

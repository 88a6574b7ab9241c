#pragma once
// A window's menu bar by keys, as Linux programs have it: F10 opens the first menu with its first item active, and
// F10 again or Escape closes it outright, the focus back where it was. Alt with a title's underlined letter is Qt's own
// (a title written "&Parlane"). The key belongs to the window: a dialog or sheet over it, or a chord capture that
// takes every key first, keeps it. Main thread.

class QMainWindow;

namespace parlane {

// For the menus `window`'s menu bar holds now and gains later.
void addMenuBarKeys(QMainWindow* window);

} // namespace parlane

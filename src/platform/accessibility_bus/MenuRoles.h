#pragma once
// The objects of the program a screen reader is to read as menus: a menu bar's title and any item that opens a menu.
// Qt 6.4's bridge has no role for one and tells it a menu item, where GTK tells a menu; Orca names, of what holds the
// item the keys reach, a menu alone ("Parlane menu"), never a menu item or a popup menu. The relay answers a reader's
// GetRole and GetRoleName of these objects as a menu's. Any thread.

#include <string>
#include <string_view>

namespace parlane::platform {

// The path by which the toolkit's bridge names the object `id` (its QAccessible::Id) on the bus.
std::string accessiblePath(unsigned id);

// `path` is read as a menu from now on (`menu`), or no longer.
void readAsMenu(const std::string& path, bool menu);
bool readsAsMenu(std::string_view path);

// AT-SPI's role of a menu, and its name as a bridge gives it.
inline constexpr unsigned kMenuRole = 33;
inline constexpr std::string_view kMenuRoleName = "menu";

} // namespace parlane::platform

/*
 * Keeps the paths to be read as menus in one set behind one mutex: readAsMenu adds or removes a
 * path, and readsAsMenu looks one up, from any thread.
 */
#include "platform/accessibility_bus/MenuRoles.h"

#include <mutex>
#include <set>

namespace parlane::platform {
namespace {

struct Menus {
    std::mutex mutex;
    // std::less<> lets readsAsMenu look up a string_view without building a string.
    std::set<std::string, std::less<>> paths;
};

Menus& menus()
{
    static Menus all;
    return all;
}

} // namespace

std::string accessiblePath(unsigned id)
{
    return "/org/a11y/atspi/accessible/" + std::to_string(id);
}

void readAsMenu(const std::string& path, bool menu)
{
    Menus& all = menus();
    const std::lock_guard lock(all.mutex);
    if (menu)
        all.paths.insert(path);
    else
        all.paths.erase(path);
}

bool readsAsMenu(std::string_view path)
{
    Menus& all = menus();
    const std::lock_guard lock(all.mutex);
    return all.paths.contains(path);
}

} // namespace parlane::platform

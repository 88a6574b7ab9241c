#pragma once
// The user's "Library" folder and the folders the system keeps below it. Read once from the environment by the
// program's entry and handed down; every relative path the system names stays below it.

#include "platform/base/Environment.h"

#include <filesystem>

namespace parlane::platform {

struct Library {
    std::filesystem::path root;

    // $PARLANE_LIBRARY_DIR, else ${XDG_DATA_HOME:-~/.local/share}/parlane (empty values count as unset).
    static Library fromEnvironment(const Environment& environment);

    // "Application Support" below it.
    std::filesystem::path applicationSupport() const { return root / "Application Support"; }
    // "Preferences" below it (user-defaults files).
    std::filesystem::path preferences() const { return root / "Preferences"; }
    // "Logs/Parlane" below it.
    std::filesystem::path logs() const { return root / "Logs" / "Parlane"; }

    friend bool operator==(const Library&, const Library&) = default;
};

} // namespace parlane::platform

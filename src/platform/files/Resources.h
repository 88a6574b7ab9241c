#pragma once
// The application's read-only resources (the model catalogue, the credits, the sounds, the update settings). Read
// once from the environment by the program's entry and handed down, as the Library folder is.

#include "platform/base/Environment.h"

#include <filesystem>

namespace parlane::platform {

struct Resources {
    std::filesystem::path root;

    // $PARLANE_RESOURCE_DIR (an empty value counts as unset), else what the running program finds beside it
    // (`besideProgram`).
    static Resources fromEnvironment(const Environment& environment);
    static Resources fromEnvironment(const Environment& environment, const std::filesystem::path& programDirectory);
    // The resources a program in `programDirectory` finds: "resources" beside it when it runs from a build folder,
    // else "../share/quorvale.Parlane" (installed).
    static Resources besideProgram(const std::filesystem::path& programDirectory);

    // The interface sounds, "<name>.wav".
    std::filesystem::path sounds() const { return root / "sounds"; }

    friend bool operator==(const Resources&, const Resources&) = default;
};

// Whether a program in `programDirectory` runs from a build folder ("resources" beside it).
bool runsFromBuildFolder(const std::filesystem::path& programDirectory);

} // namespace parlane::platform

#pragma once

#include <set>
#include <string>

namespace parlane {

// A snapshot of what can polish right now.
struct PolishEngineAvailability {
    // The operating system's on-device language model is available.
    bool appleIntelligence = false;
    // Ids of local polish models whose file is in the models folder.
    std::set<std::string> installedLocalModelIDs;

    friend bool operator==(const PolishEngineAvailability&, const PolishEngineAvailability&) = default;
};

} // namespace parlane

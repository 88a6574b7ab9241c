#pragma once

#include "catalog/DownloadProgress.h"

#include <ostream>
#include <string>

namespace parlane {

// What a row of the Models screen or onboarding shows for an engine.
struct EngineInstallState {
    enum class Kind { unavailable, downloading, failed, builtIn, installed, notInstalled };

    Kind kind = Kind::notInstalled;
    // The reason (unavailable) or the message (failed); empty otherwise.
    std::string text;
    // Only for downloading.
    DownloadProgress progress;

    static EngineInstallState unavailable(std::string reason) { return {Kind::unavailable, std::move(reason), {}}; }
    static EngineInstallState downloading(DownloadProgress progress)
    {
        return {Kind::downloading, {}, std::move(progress)};
    }
    static EngineInstallState failed(std::string message) { return {Kind::failed, std::move(message), {}}; }
    static EngineInstallState builtIn() { return {Kind::builtIn, {}, {}}; }
    static EngineInstallState installed() { return {Kind::installed, {}, {}}; }
    static EngineInstallState notInstalled() { return {Kind::notInstalled, {}, {}}; }

    friend bool operator==(const EngineInstallState&, const EngineInstallState&) = default;
    // For test failure messages.
    friend std::ostream& operator<<(std::ostream& out, const EngineInstallState& state);
};

} // namespace parlane

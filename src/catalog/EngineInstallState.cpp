/*
 * Prints an EngineInstallState for reading: unavailable and failed show their text in brackets,
 * downloading shows its model, byte counts, speed and phase number.
 */
#include "catalog/EngineInstallState.h"

namespace parlane {

std::ostream& operator<<(std::ostream& out, const EngineInstallState& state)
{
    switch (state.kind) {
    case EngineInstallState::Kind::unavailable: return out << "unavailable(" << state.text << ")";
    case EngineInstallState::Kind::downloading: {
        const auto& p = state.progress;
        return out << "downloading(" << p.modelID << ", " << p.bytesWritten << "/" << p.totalBytes << ", "
                   << p.bytesPerSecond << " B/s, phase " << static_cast<int>(p.phase) << ")";
    }
    case EngineInstallState::Kind::failed: return out << "failed(" << state.text << ")";
    case EngineInstallState::Kind::builtIn: return out << "builtIn";
    case EngineInstallState::Kind::installed: return out << "installed";
    // Breaking here lets the final return print notInstalled, and the same text is printed for a
    // kind value outside the enumerators.
    case EngineInstallState::Kind::notInstalled: break;
    }
    return out << "notInstalled";
}

} // namespace parlane

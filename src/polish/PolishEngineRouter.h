#pragma once

#include <mutex>
#include <optional>

namespace parlane {

// Which polish engine runs right now, so that a cancelled take can stop the live one.
// The lock is held only for one read or write, never across a call into an engine.
class PolishEngineRouter {
public:
    enum class Engine { local, apple };

    void markLive(Engine engine);
    // Clears the mark only if it still names `engine`: an old run's end leaves a newer mark alone.
    void clearLive(Engine engine);
    std::optional<Engine> liveEngine() const;

private:
    mutable std::mutex lock_;
    std::optional<Engine> live_;
};

} // namespace parlane

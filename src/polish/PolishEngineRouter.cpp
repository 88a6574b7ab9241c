/*
 * Keeps the live engine under a mutex. markLive overwrites any earlier mark, so a newer run
 * replaces an older one, and clearLive checks the mark before it clears it.
 */
#include "polish/PolishEngineRouter.h"

namespace parlane {

void PolishEngineRouter::markLive(Engine engine)
{
    std::lock_guard guard(lock_);
    live_ = engine;
}

void PolishEngineRouter::clearLive(Engine engine)
{
    std::lock_guard guard(lock_);
    if (live_ == engine)
        live_.reset();
}

std::optional<PolishEngineRouter::Engine> PolishEngineRouter::liveEngine() const
{
    std::lock_guard guard(lock_);
    return live_;
}

} // namespace parlane

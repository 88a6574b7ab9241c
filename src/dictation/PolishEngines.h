#pragma once
// The polish services a take or a re-polish runs its engine on, as the application made them, with the timing log
// they record into. A service that is missing cannot run: its engine's takes keep their transcript with the reason
// that the engine is unavailable.

namespace parlane {

class ApplePolishService;
class PolishService;
class PolishTimingLog;

struct PolishEngines {
    PolishService* local = nullptr;
    ApplePolishService* onDevice = nullptr;
    // Where a take's stop-to-text time joins its run's figures; none: not logged.
    PolishTimingLog* timingLog = nullptr;
};

} // namespace parlane

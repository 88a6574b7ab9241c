#pragma once
// The polish services a take or a re-polish runs its engine on, as the application made them. A service that is
// missing cannot run: its engine's takes keep their transcript with the reason that the engine is unavailable.

namespace parlane {

class ApplePolishService;
class PolishService;

struct PolishEngines {
    PolishService* local = nullptr;
    ApplePolishService* onDevice = nullptr;
};

} // namespace parlane

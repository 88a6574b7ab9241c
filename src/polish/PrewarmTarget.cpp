/*
 * Works out what to warm for a take: nothing, the on-device model, or a local model named by id.
 */
#include "polish/PrewarmTarget.h"

namespace parlane {

PrewarmTarget prewarmTarget(bool hasNoPromptProfile, bool transcriptOnly, const ResolvedPolishEngine& engine)
{
    if (transcriptOnly || hasNoPromptProfile) {
        return PrewarmTarget::nothing();
    }
    if (engine.provider == PolishProvider::apple) {
        return PrewarmTarget::onDevice();
    }
    // An empty id counts as no local model, so nothing is warmed.
    if (engine.localModelID && !engine.localModelID->empty()) {
        return PrewarmTarget::localModel(*engine.localModelID);
    }
    return PrewarmTarget::nothing();
}

} // namespace parlane

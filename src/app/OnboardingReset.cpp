/*
 * Clears the onboarding-completed flag on the stored preferences so the guide shows again; a
 * missing record does nothing, and a failed save is ignored.
 */
#include "app/OnboardingReset.h"

#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

namespace parlane {

void resetOnboarding(platform::ModelContext& context)
{
    const auto preferences = fetchPreferences(context);
    if (!preferences)
        return;
    preferences->setOnboardingCompleted(false);
    try {
        context.save();
    } catch (const platform::StoreError&) {
        // The flag stays cleared in memory.
    }
}

} // namespace parlane

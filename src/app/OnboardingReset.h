#pragma once
// "Reset Onboarding…": the setup guide opens again at the next chance. Models, history, Styles and the other
// preferences stay. Main thread.

namespace parlane {

namespace platform {
class ModelContext;
}

// Clears `onboardingCompleted` on the preferences record and saves; without a record (or when it cannot be
// read) nothing happens, and a failed save is ignored.
void resetOnboarding(platform::ModelContext& context);

} // namespace parlane

#pragma once
// "Reset Onboarding…": after the user confirms, the preferences forget that onboarding was completed, the
// studio window comes up (opened when there is none) and the onboarding sheet is raised on it. Main thread.

#include "platform/async/Observable.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace parlane {

namespace platform {
class ModelContainer;
} // namespace platform

class StudioWindow;

struct ResetOnboardingCommand {
    platform::ModelContainer& sharedModelContainer;
    platform::Observable<bool>& showOnboarding;
    StudioWindow& studioWindow;
    // Opens a new studio window; left as the opener.
    std::function<void()> openWindow;

    // `confirm` asks the question and answers true for "Reset Onboarding".
    QCoro::Task<void> perform(std::function<QCoro::Task<bool>()> confirm) const;
};

} // namespace parlane

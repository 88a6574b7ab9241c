#include "app/ResetOnboardingCommand.h"

#include "app/OnboardingReset.h"
#include "app/StudioWindow.h"
#include "platform/store/ModelContainer.h"

namespace parlane {

QCoro::Task<void> ResetOnboardingCommand::perform(std::function<QCoro::Task<bool>()> confirm) const
{
    // Copies: the command may be gone (its menu rebuilt) by the time the answer comes.
    auto& container = sharedModelContainer;
    auto& flag = showOnboarding;
    auto& studio = studioWindow;
    auto opener = openWindow;
    const bool confirmed = co_await confirm();
    if (!confirmed)
        co_return;
    resetOnboarding(container.mainContext());
    studio.setOpener(opener);
    studio.bringForward();
    flag.set(true);
}

} // namespace parlane

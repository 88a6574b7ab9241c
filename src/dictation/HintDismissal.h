#pragma once
// The pending hide of a hint: started again by each showing, it calls its action once the delay has passed on
// the clock it holds, unless it was cancelled meanwhile. Ending it cancels what is pending. A pending hide is kept by
// the task scope it is given too. Main thread only.

#include "platform/async/Clock.h"
#include "platform/async/TaskScope.h"

#include <functional>

namespace parlane {

class HintDismissal {
public:
    HintDismissal(platform::Clock& clock, double delaySeconds, platform::TaskScope* tasks = nullptr);
    ~HintDismissal();
    HintDismissal(const HintDismissal&) = delete;
    HintDismissal& operator=(const HintDismissal&) = delete;

    // Cancels the pending hide and starts a new one that runs `hide` after the delay.
    void restart(std::function<void()> hide);
    // The same after `delaySeconds` instead.
    void restart(std::function<void()> hide, double delaySeconds);
    // Cancels the pending hide, if any: its action never runs.
    void cancel();
    bool pending() const { return task_.isValid() && !task_.isFinished(); }

private:
    platform::Clock& clock_;
    double delaySeconds_;
    platform::TaskScope* tasks_;
    platform::TaskHandle<void> task_;
};

} // namespace parlane

#include "dictation/HintDismissal.h"

namespace parlane {

HintDismissal::HintDismissal(platform::Clock& clock, double delaySeconds, platform::TaskScope* tasks)
    : clock_(clock), delaySeconds_(delaySeconds), tasks_(tasks)
{
}

HintDismissal::~HintDismissal()
{
    cancel();
}

void HintDismissal::restart(std::function<void()> hide)
{
    restart(std::move(hide), delaySeconds_);
}

void HintDismissal::restart(std::function<void()> hide, double delaySeconds)
{
    cancel();
    auto wait = [clock = &clock_, delay = platform::seconds(delaySeconds),
                 hide = std::move(hide)](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(delay, token);
        // A sleep cut short by cancellation throws; one that ended as the hide was cancelled lands here.
        if (!token.stop_requested())
            hide();
    };
    task_ = platform::startIn(tasks_, std::move(wait));
}

void HintDismissal::cancel()
{
    task_.cancel();
    task_ = {};
}

} // namespace parlane

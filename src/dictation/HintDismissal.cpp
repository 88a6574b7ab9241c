#include "dictation/HintDismissal.h"

namespace parlane {

HintDismissal::HintDismissal(platform::Clock& clock, double delaySeconds)
    : clock_(clock), delay_(platform::seconds(delaySeconds))
{
}

HintDismissal::~HintDismissal()
{
    cancel();
}

void HintDismissal::restart(std::function<void()> hide)
{
    cancel();
    task_ = platform::spawn(
        [clock = &clock_, delay = delay_, hide = std::move(hide)](std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(delay, token);
            // A sleep cut short by cancellation throws; one that ended as the hide was cancelled lands here.
            if (!token.stop_requested())
                hide();
        });
}

void HintDismissal::cancel()
{
    task_.cancel();
    task_ = {};
}

} // namespace parlane

#include "speech/common/Sleeper.h"

#include "speech/common/CancellationError.h"

#include <condition_variable>
#include <mutex>

namespace murmurik {
namespace {

class SteadySleeper final : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration, std::stop_token stop) override
    {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, stop, duration, [] { return false; });
        if (stop.stop_requested())
            throw CancellationError();
    }
};

} // namespace

Sleeper& Sleeper::system()
{
    static SteadySleeper sleeper;
    return sleeper;
}

} // namespace murmurik

#include "speech/common/Sleeper.h"

#include "speech/common/CancellationError.h"

#include <condition_variable>
#include <mutex>

namespace murmurik {

// Waits on a local condition variable that nothing notifies, with a predicate that is always
// false, so only the timeout or a stop request ends the wait; a stop then becomes
// CancellationError.
void SteadySleeper::sleep(std::chrono::nanoseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace murmurik

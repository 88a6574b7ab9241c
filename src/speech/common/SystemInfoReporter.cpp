/*
 * Claims the flag under the lock, so only one caller passes, then builds and logs the summary
 * after the lock is released; didLog reports true from the claim onward, even before the line is
 * written.
 */
#include "speech/common/SystemInfoReporter.h"

#include "speech/common/SystemInfo.h"

namespace murmurik {

SystemInfoReporter& SystemInfoReporter::shared()
{
    static SystemInfoReporter reporter;
    return reporter;
}

void SystemInfoReporter::logOnce(const AppLogger& logger)
{
    {
        std::lock_guard lock(mutex_);
        if (didLog_)
            return;
        didLog_ = true;
    }
    logger.info("Host environment: " + SystemInfo::summary());
}

bool SystemInfoReporter::didLog() const
{
    std::lock_guard lock(mutex_);
    return didLog_;
}

} // namespace murmurik

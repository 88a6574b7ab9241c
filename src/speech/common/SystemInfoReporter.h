#pragma once
// Writes the host description once per process, through the logger of
// whichever component asks first.
#include "speech/common/AppLogger.h"

#include <mutex>

namespace murmurik {

class SystemInfoReporter {
public:
    static SystemInfoReporter& shared();

    void logOnce(const AppLogger& logger);
    bool didLog() const;

private:
    SystemInfoReporter() = default;
    mutable std::mutex mutex_;
    bool didLog_ = false;
};

} // namespace murmurik

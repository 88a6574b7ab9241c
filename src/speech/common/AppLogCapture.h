#pragma once
// Collects every message the package logs while it lives (tests read them back).
// Captures may nest; each one sees every message written during its life.
#include "speech/common/AppLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace murmurik {

class AppLogCapture {
public:
    AppLogCapture();
    ~AppLogCapture();
    AppLogCapture(const AppLogCapture&) = delete;
    AppLogCapture& operator=(const AppLogCapture&) = delete;

    std::vector<AppLogRecord> records() const;
    // The messages' texts, in order.
    std::vector<std::string> messages() const;
    // Messages whose text starts with the prefix.
    std::vector<AppLogRecord> withPrefix(std::string_view prefix) const;
    void clear();

    // Called by the logger for every written message.
    void add(const AppLogRecord& record);

private:
    mutable std::mutex mutex_;
    std::vector<AppLogRecord> records_;
};

} // namespace murmurik

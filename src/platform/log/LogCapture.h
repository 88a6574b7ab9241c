#pragma once
// Test sink: while alive, keeps every log record and every tagged line (printTaggedLine, printLine), in order.

#include "platform/log/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace parlane::platform {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Messages of one category ("" = all), in order.
    std::vector<std::string> messages(std::string_view category = {}) const;
    // True when some record's message equals `message` exactly.
    bool contains(std::string_view message) const;
    // The lines printed with printTaggedLine, without their line feed.
    std::vector<std::string> standardOutputLines() const;
    void clear();

    // Called by the logging layer.
    void add(const LogRecord& record);
    void addLine(const std::string& line);

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    std::vector<std::string> lines_;
};

} // namespace parlane::platform

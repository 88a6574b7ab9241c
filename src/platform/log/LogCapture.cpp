/*
 * Collects log records and tagged lines in memory while the object is alive. The constructor
 * registers it with the log sinks and the destructor removes it; the sinks call add and addLine
 * while they hold their own lock. Every accessor takes the capture's mutex and returns copies, so
 * its results stay valid while logging goes on.
 */
#include "platform/log/LogCapture.h"

#include "platform/log/LogSinks.h"

#include <algorithm>

namespace parlane::platform {

LogCapture::LogCapture()
{
    logsinks::attach(this);
}

LogCapture::~LogCapture()
{
    logsinks::detach(this);
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::messages(std::string_view category) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& record : records_)
        if (category.empty() || record.category == category)
            out.push_back(record.message);
    return out;
}

bool LogCapture::contains(std::string_view message) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& r) { return r.message == message; });
}

std::vector<std::string> LogCapture::standardOutputLines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void LogCapture::clear()
{
    std::lock_guard lock(mutex_);
    // Records and lines are cleared together, and the capture stays attached.
    records_.clear();
    lines_.clear();
}

void LogCapture::add(const LogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

void LogCapture::addLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

} // namespace parlane::platform

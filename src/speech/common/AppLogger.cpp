#include "speech/common/AppLogger.h"

#include "speech/common/AppLogCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace murmurik {
namespace {

struct LogState {
    std::mutex mutex;
    std::string defaultSubsystem = "com.orvandel";
    std::vector<AppLogCapture*> captures;
};

LogState& state()
{
    static LogState s;
    return s;
}

std::string_view typeName(LogType type)
{
    switch (type) {
    case LogType::debug: return "debug";
    case LogType::info: return "info";
    case LogType::defaultType: return "default";
    case LogType::error: return "error";
    case LogType::fault: return "fault";
    }
    return "default";
}

// Without a capture, debug records are not enabled: the standard error stream
// gets info and above, one line each.
void writeToStderr(const AppLogRecord& record)
{
    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::string line = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z {}[{}] {}: {}\n", now, record.subsystem, record.category,
                                   typeName(record.type), record.message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void registerCapture(AppLogCapture* capture)
{
    std::lock_guard lock(state().mutex);
    state().captures.push_back(capture);
}

void unregisterCapture(AppLogCapture* capture)
{
    std::lock_guard lock(state().mutex);
    auto& list = state().captures;
    list.erase(std::remove(list.begin(), list.end(), capture), list.end());
}

AppLogger::AppLogger(std::string category) : subsystem_(defaultSubsystem()), category_(std::move(category)) {}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

std::string AppLogger::defaultSubsystem()
{
    std::lock_guard lock(state().mutex);
    return state().defaultSubsystem;
}

void AppLogger::setDefaultSubsystem(std::string subsystem)
{
    std::lock_guard lock(state().mutex);
    state().defaultSubsystem = std::move(subsystem);
}

LogType AppLogger::logType(Level level)
{
    switch (level) {
    case Level::debug: return LogType::debug;
    case Level::info: return LogType::info;
    case Level::notice: return LogType::defaultType;
    case Level::warning:
    case Level::error: return LogType::error;
    case Level::fault: return LogType::fault;
    }
    return LogType::defaultType;
}

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<Level>(raw);
}

std::string_view AppLogger::levelName(Level level)
{
    static constexpr std::string_view names[] = {"debug", "info", "notice", "warning", "error", "fault"};
    return names[static_cast<int>(level)];
}

void AppLogger::log(Level level, std::string_view message) const
{
    const AppLogRecord record{subsystem_, category_, level, logType(level), std::string(message)};
    std::vector<AppLogCapture*> captures;
    {
        std::lock_guard lock(state().mutex);
        captures = state().captures;
        // Captures unregister under the same lock, so adding here keeps them alive.
        for (auto* capture : captures)
            capture->add(record);
    }
    if (record.type != LogType::debug)
        writeToStderr(record);
}

} // namespace murmurik

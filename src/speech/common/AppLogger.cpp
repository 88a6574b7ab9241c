/*
 * Keeps one list of live captures behind a mutex, and every logger's log() reads that list. log()
 * gives each registered capture a copy of the record, then writes the message to the platform
 * logger. The capture constructor and destructor register and unregister through this file. The
 * level helpers map the six levels to system log types, to names and from raw numbers.
 */
#include "speech/common/AppLogger.h"

#include "speech/common/AppLogCapture.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace murmurik {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<AppLogCapture*> captures;
};

LogState& state()
{
    static LogState* s = new LogState; // never destroyed: components may log during static teardown
    return *s;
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
    // Erase-remove drops every entry for this pointer; a pointer that is not listed leaves the
    // list unchanged.
    list.erase(std::remove(list.begin(), list.end(), capture), list.end());
}

AppLogger::AppLogger(std::string category) : osLogger_(defaultSubsystem(), std::move(category))
{
}

AppLogger::AppLogger(std::string subsystem, std::string category) : osLogger_(std::move(subsystem), std::move(category))
{
}

std::string AppLogger::defaultSubsystem()
{
    return "com.orvandel";
}

LogType AppLogger::logType(Level level)
{
    switch (level) {
    case Level::debug: return LogType::debug;
    case Level::info: return LogType::info;
    case Level::notice: return LogType::defaultType;
    // Warning and error are both written as the error type.
    case Level::warning:
    case Level::error: return LogType::error;
    case Level::fault: return LogType::fault;
    }
    // Reached only for a value outside the enum's six cases.
    return LogType::defaultType;
}

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw)
{
    // The accepted range 0 to 5 follows the enum's numbering, so 3 gives warning and 6 gives
    // nothing.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<Level>(raw);
}

std::string_view AppLogger::levelName(Level level)
{
    // The names are in the order of the enum's values, because the level's number indexes this
    // array.
    static constexpr std::string_view names[] = {"debug", "info", "notice", "warning", "error", "fault"};
    return names[static_cast<int>(level)];
}

void AppLogger::log(Level level, std::string_view message) const
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().captures.empty()) {
            // The record is built only when some capture is listening, so the message is not
            // copied otherwise.
            const AppLogRecord record{subsystem(), category(), level, logType(level), std::string(message)};
            // Captures unregister under the same lock, so adding here keeps them alive.
            for (auto* capture : state().captures)
                capture->add(record);
        }
    }
    // The platform write happens after the capture lock is released, and passes the level by its
    // number.
    osLogger_.log(static_cast<parlane::platform::LogLevel>(static_cast<int>(level)), message);
}

} // namespace murmurik

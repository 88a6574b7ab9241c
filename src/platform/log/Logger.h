#pragma once
// Logging by subsystem, category and level. Records go to standard error and, once opened, to a log file, both
// written alike: a message may carry text from outside, so controls and bytes that are no UTF-8 are written escaped and
// an overlong message is cut, saying so (LogText.h). Tests install a LogCapture to read the records back as they were.

#include "platform/log/LogFileSink.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace parlane::platform {

enum class LogLevel { debug, info, notice, warning, error, fault };

// "debug", "info", "notice", "warning", "error", "fault".
const char* toRaw(LogLevel level);

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string message;
    std::chrono::system_clock::time_point time;
};

// The application's own subsystem.
inline constexpr std::string_view kAppLogSubsystem = "quorvale.Parlane";

class Logger {
public:
    Logger(std::string subsystem, std::string category);
    // A logger of the application's subsystem.
    explicit Logger(std::string category);

    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void warning(std::string_view message) const { log(LogLevel::warning, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

    // Formats with fmt, e.g. logger.logf(LogLevel::info, "loaded {} in {:.2f}s", name, secs).
    template <typename... Args>
    void logf(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const
    {
        log(level, fmt::format(format, std::forward<Args>(args)...));
    }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Starts writing records of `minimum` level and above to `file`, which the log then owns. The file is opened
    // by its owner (openDefaultLogFile), which makes sure that it is a regular file of the user's.
    static void adoptLogFile(std::unique_ptr<LogFileSink> file, LogLevel minimum = LogLevel::info);
    static void closeLogFile();

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace parlane::platform

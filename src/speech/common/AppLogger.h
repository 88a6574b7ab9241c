#pragma once
// The speech package's logger: a small value naming a subsystem and a category.
// Every component of murmurik makes its own with its category. Records reach the
// platform log (standard error, the log file, its captures) and every AppLogCapture.
#include "platform/log/Logger.h"

#include <optional>
#include <string>
#include <string_view>

namespace murmurik {

// The log types of the system log a level is written as.
enum class LogType { debug, info, defaultType, error, fault };

struct AppLogRecord;

class AppLogger {
public:
    enum class Level { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    // Takes the package subsystem current at this moment.
    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return osLogger_.subsystem(); }
    const std::string& category() const { return osLogger_.category(); }
    const parlane::platform::Logger& osLogger() const { return osLogger_; }

    // The message is written as it stands; it is never read as a format.
    void log(Level level, std::string_view message) const;
    void debug(std::string_view message) const { log(Level::debug, message); }
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::notice, message); }
    void warning(std::string_view message) const { log(Level::warning, message); }
    void error(std::string_view message) const { log(Level::error, message); }
    void fault(std::string_view message) const { log(Level::fault, message); }

    // The package's subsystem, which a logger made with a category alone writes under.
    static std::string defaultSubsystem();

    static LogType logType(Level level);
    static std::optional<Level> levelFromRaw(int raw);
    static std::string_view levelName(Level level);

private:
    parlane::platform::Logger osLogger_;
};

// One written message, as the log (and a capture) sees it.
struct AppLogRecord {
    std::string subsystem;
    std::string category;
    AppLogger::Level level;
    LogType type;
    std::string message;
};

} // namespace murmurik

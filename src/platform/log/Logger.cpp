#include "platform/log/Logger.h"

#include "platform/log/LogCapture.h"
#include "platform/log/LogSinks.h"
#include "platform/log/LogText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <utility>
#include <vector>

namespace parlane::platform {

namespace {

LogLevel levelFromEnvironment()
{
    const char* value = std::getenv("PARLANE_LOG_LEVEL");
    if (value) {
        for (auto level :
             {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::warning, LogLevel::error, LogLevel::fault})
            if (std::string_view(value) == toRaw(level))
                return level;
    }
    return LogLevel::notice;
}

struct Sinks {
    std::mutex mutex;
    // Lowest level written to standard error (default notice, or PARLANE_LOG_LEVEL's level name).
    const LogLevel stderrLevel = levelFromEnvironment();
    std::unique_ptr<LogFileSink> file;
    LogLevel fileLevel = LogLevel::info;
    std::vector<LogCapture*> captures;
};

Sinks& sinks()
{
    static Sinks* instance = new Sinks; // never destroyed: logging may happen during static teardown
    return *instance;
}

// The one place where a record becomes a line, for the terminal and the file alike: its texts may come from outside
// (an address another program wrote, a file's name), so they are written escaped and bounded (logText).
std::string formatRecord(const LogRecord& record)
{
    constexpr std::size_t kNameBound = 256;
    auto millis = std::chrono::time_point_cast<std::chrono::milliseconds>(record.time);
    std::time_t t = std::chrono::system_clock::to_time_t(millis);
    std::tm tm{};
    gmtime_r(&t, &tm);
    int ms = static_cast<int>(millis.time_since_epoch().count() % 1000);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z {} [{}:{}] {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? 0 : ms, toRaw(record.level),
                       logText(record.subsystem, kNameBound), logText(record.category, kNameBound),
                       logText(record.message));
}

} // namespace

const char* toRaw(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

namespace logsinks {

namespace {

// Said once: the record of a problem the log file had never reports a problem of its own.
void reportFileProblem(std::string problem)
{
    static thread_local bool reporting = false;
    if (problem.empty() || reporting)
        return;
    reporting = true;
    write(LogRecord{std::string(kAppLogSubsystem), "files", LogLevel::error, std::move(problem),
                    std::chrono::system_clock::now()});
    reporting = false;
}

// Writes a formatted record where its level reaches; under the sinks' lock. A problem of the file comes back.
std::string emit(Sinks& s, LogLevel level, const std::string& formatted)
{
    if (level >= s.stderrLevel)
        std::fputs(formatted.c_str(), stderr);
    if (s.file && level >= s.fileLevel)
        return s.file->append(formatted);
    return {};
}

} // namespace

void write(const LogRecord& record)
{
    std::string problem;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        for (auto* capture : s.captures)
            capture->add(record);
        if (record.level < s.stderrLevel && !(s.file && record.level >= s.fileLevel))
            return;
        problem = emit(s, record.level, formatRecord(record));
    }
    reportFileProblem(std::move(problem));
}

void writeLine(const std::string& line)
{
    // "[Tag] text" becomes an info record of category Tag: kept in the file, on the terminal only when asked for.
    LogRecord record{std::string(kAppLogSubsystem), "Parlane", LogLevel::info, line, std::chrono::system_clock::now()};
    if (const auto end = line.find("] "); line.starts_with('[') && end != std::string::npos) {
        record.category = line.substr(1, end - 1);
        record.message = line.substr(end + 2);
    }
    std::string problem;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        for (auto* capture : s.captures)
            capture->addLine(line);
        problem = emit(s, record.level, formatRecord(record));
    }
    reportFileProblem(std::move(problem));
}

void writeStandardOutput(const std::string& line)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void attach(LogCapture* capture)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(capture);
}

void detach(LogCapture* capture)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    std::erase(s.captures, capture);
}

} // namespace logsinks

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

Logger::Logger(std::string category) : Logger(std::string(kAppLogSubsystem), std::move(category))
{
}

void Logger::log(LogLevel level, std::string_view message) const
{
    logsinks::write(LogRecord{subsystem_, category_, level, std::string(message), std::chrono::system_clock::now()});
}

void Logger::adoptLogFile(std::unique_ptr<LogFileSink> file, LogLevel minimum)
{
    auto& s = sinks();
    std::unique_ptr<LogFileSink> previous; // closed once the lock is let go
    {
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.file, std::move(file));
        s.fileLevel = minimum;
    }
}

void Logger::closeLogFile()
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.file.reset();
}

} // namespace parlane::platform

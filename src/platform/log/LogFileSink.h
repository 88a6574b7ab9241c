#pragma once
// The log file's end of the log, made by the file layer (platform/files LogFile), which knows how our files are
// opened and when a new one starts.

#include <string>
#include <string_view>

namespace parlane::platform {

class LogFileSink {
public:
    virtual ~LogFileSink() = default;
    // Writes one record's line, line feed included. Called under the log's lock, so it never logs itself: what went
    // wrong (a new file that could not be started) comes back as a sentence, empty when nothing did, which the log
    // then writes as a record of its own.
    virtual std::string append(std::string_view line) = 0;
};

} // namespace parlane::platform

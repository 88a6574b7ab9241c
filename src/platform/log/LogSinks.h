#pragma once
// Where log records go; shared by Logger, LogCapture and printTaggedLine.

#include "platform/log/Logger.h"

#include <string>

namespace parlane::platform {

class LogCapture;

namespace logsinks {

void write(const LogRecord& record);
void writeLine(const std::string& line);
void writeStandardOutput(const std::string& line);
void attach(LogCapture* capture);
void detach(LogCapture* capture);

} // namespace logsinks
} // namespace parlane::platform

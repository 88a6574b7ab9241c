/*
 * Builds "[typeName] text" lines for the log sinks, which turn the tag back into a category; lines
 * for standard output skip the log.
 */
#include "platform/log/TaggedLine.h"

#include "platform/log/LogSinks.h"

#include <string>

namespace parlane::platform {

void printTaggedLine(std::string_view typeName, std::string_view text)
{
    std::string line;
    // The three extra bytes are '[', ']' and the space.
    line.reserve(typeName.size() + text.size() + 3);
    line += '[';
    line += typeName;
    line += "] ";
    line += text;
    logsinks::writeLine(line);
}

void printLine(std::string_view line)
{
    logsinks::writeLine(std::string(line));
}

void printStandardOutputLine(std::string_view line)
{
    logsinks::writeStandardOutput(std::string(line));
}

} // namespace parlane::platform

#pragma once
// The folders the system keeps its files in, outside the Library folder (Library.h) and the resources
// (Resources.h), and the log file in it.

#include "platform/files/Library.h"

#include <filesystem>

namespace parlane::platform {

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeDirectory();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();

// Starts the log file "Logs/Parlane/parlane.log" below `library`, made the user's alone (its folders
// too), which past a few MiB makes way for a new one (LogFile); false, with a log line, when it cannot be opened
// or is no regular file (a FIFO there must not hold the start-up, nor a link lead the log elsewhere).
bool openDefaultLogFile(const Library& library);

} // namespace parlane::platform

#pragma once
// The temporary folder, and the log file in the Library folder (Library.h).

#include "platform/files/Library.h"

#include <filesystem>

namespace parlane::platform {

// $TMPDIR, else /tmp, read at each call: for the speech package, which finds its temporary folder itself. The program
// hands its own folders down (UserFolders.h).
std::filesystem::path temporaryDirectory();

// Starts the log file "Logs/Parlane/parlane.log" below `library`, made the user's alone (its folders
// too), which past a few MiB makes way for a new one (LogFile); false, with a log line, when it cannot be opened
// or is no regular file (a FIFO there must not hold the start-up, nor a link lead the log elsewhere).
bool openDefaultLogFile(const Library& library);

} // namespace parlane::platform

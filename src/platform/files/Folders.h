#pragma once
// The folders the system keeps its files in. Every relative path the system names stays below the Library folder.

#include <filesystem>

namespace parlane::platform {

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeDirectory();
// The user's "Library" folder: $PARLANE_LIBRARY_DIR, else ${XDG_DATA_HOME:-~/.local/share}/parlane.
std::filesystem::path libraryDirectory();
// "Application Support" below the Library folder.
std::filesystem::path applicationSupportDirectory();
// "Preferences" below the Library folder (user-defaults files).
std::filesystem::path preferencesDirectory();
// "Logs/Parlane" below the Library folder.
std::filesystem::path logsDirectory();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();
// The application's resources: $PARLANE_RESOURCE_DIR, else "resources" next to the executable (build tree),
// else "../share/quorvale.Parlane" from the executable (installed).
std::filesystem::path resourceDirectory();
// The resources a program in `executableDirectory` finds without $PARLANE_RESOURCE_DIR: "resources" beside it when
// it runs from a build folder, else "../share/quorvale.Parlane" (installed).
std::filesystem::path resourceDirectoryBeside(const std::filesystem::path& executableDirectory);
// Whether a program in `executableDirectory` runs from a build folder ("resources" beside it).
bool runsFromBuildFolder(const std::filesystem::path& executableDirectory);

// Starts the log file "Logs/Parlane/parlane.log" below the Library folder, made the user's alone (its folders
// too), which past a few MiB makes way for a new one (LogFile); false, with a log line, when it cannot be opened
// or is no regular file (a FIFO there must not hold the start-up, nor a link lead the log elsewhere).
bool openDefaultLogFile();

} // namespace parlane::platform

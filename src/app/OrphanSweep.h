#pragma once
// The sweep of the recordings folder at launch. A recording is of use only while its take runs; one that a
// killed take left behind holds the user's voice and nobody will read it again.
//
// Every sweep removes only the files named as the recorder and the trimmer name theirs ("<UUID>.wav",
// "<UUID>.trimming.wav") that no take names and no recorder of this process still uses; links, folders and any
// other file are left alone. The first sweep of a Library also detaches every take from its recording first, so
// that the recordings older versions kept go too. That it ran is marked in the defaults and in the recordings folder
// itself (kFirstSweepMarkName), so that defaults moved aside as unreadable do not bring it back: the mark goes only
// with the folder, and with it every recording a take could name.
//
// Nothing is touched while another process holds the Library folder's lock (its takes may be recording), nor when
// the recordings folder is a symbolic link (what it leads to is not ours to clean). A failed fetch of the takes
// removes nothing: references are unknown.

#include <filesystem>
#include <vector>

namespace parlane {

namespace platform {
class ModelContext;
class UserDefaults;
} // namespace platform

class RecordingsInUse;

// Returns the files removed, in the order removed (by file name). `libraryFolder` holds the lock of the process
// that runs on it; `inUse` lists the files of this process's recorders.
std::vector<std::filesystem::path> sweepOrphanRecordings(platform::ModelContext& context,
                                                         const std::filesystem::path& folder,
                                                         platform::UserDefaults& defaults,
                                                         const std::filesystem::path& libraryFolder,
                                                         const RecordingsInUse& inUse);

inline constexpr const char* kOrphanSweepDidRunKey = "parlane.recordings.orphanSweepDidRun";
inline constexpr const char* kFirstSweepMarkName = ".first-sweep-done";

} // namespace parlane

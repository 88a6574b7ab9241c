#pragma once
// The sweep of the recordings folder at launch. A recording is of use only while its take runs; one that a
// killed take left behind holds the user's voice and nobody will read it again.
//
// The first sweep of a Library (marked in the defaults) also detaches every take from its recording and removes
// every WAV file of the folder. Every sweep after it removes the files named as the recorder and the trimmer name
// theirs ("<UUID>.wav", "<UUID>.trimming.wav") that no take names. Files of recorders still in use, links,
// folders and anything else are left alone. A failed fetch of the takes removes nothing: references are unknown.

#include <filesystem>
#include <vector>

namespace parlane {

namespace platform {
class ModelContext;
class UserDefaults;
} // namespace platform

// Returns the files removed, in the order removed (by file name).
std::vector<std::filesystem::path> sweepOrphanRecordings(platform::ModelContext& context,
                                                         const std::filesystem::path& folder,
                                                         platform::UserDefaults& defaults);

inline constexpr const char* kOrphanSweepDidRunKey = "parlane.recordings.orphanSweepDidRun";

} // namespace parlane

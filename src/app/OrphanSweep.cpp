#include "app/OrphanSweep.h"

#include "dictation/AudioRecorder.h"
#include "model/DictationSession.h"
#include "platform/base/Uuid.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/store/ModelContext.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <system_error>

namespace parlane {

namespace {

namespace fs = std::filesystem;

bool isWav(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension == ".wav";
}

// "<UUID>.wav" as the recorder names a take, or "<UUID>.trimming.wav" as the trimmer names its copy.
bool isNamedAsOurs(const fs::path& path)
{
    if (path.extension() != ".wav")
        return false;
    fs::path stem = path.stem();
    if (stem.extension() == ".trimming")
        stem = stem.stem();
    return platform::Uuid::fromString(stem.string()).has_value();
}

} // namespace

std::vector<fs::path> sweepOrphanRecordings(platform::ModelContext& context, const fs::path& folder,
                                            platform::UserDefaults& defaults)
{
    const bool first = !defaults.boolForKey(kOrphanSweepDidRunKey);
    // The files that may be orphans. Only plain files: a folder named like a recording, or a link, is not ours to
    // delete.
    std::vector<fs::path> candidates;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code statusError;
        if ((first ? isWav(path) : isNamedAsOurs(path)) && fs::is_regular_file(fs::symlink_status(path, statusError)))
            candidates.push_back(path);
    }
    // The paths the takes name; a later launch reads only that column of the history, and only when there is a
    // file to sweep.
    std::vector<fs::path> referenced;
    try {
        if (first) {
            const auto takes = context.fetch<DictationSession>();
            defaults.set(kOrphanSweepDidRunKey, true);
            for (const auto& take : takes)
                if (take->audioFileURL())
                    take->setAudioFileURL(std::nullopt);
            try {
                context.save();
            } catch (const std::exception&) {
            }
        } else if (!candidates.empty()) {
            context.scanFields<DictationSession>({"audioFileURL"}, [&](const std::vector<platform::Value>& values) {
                if (const auto* path = std::get_if<std::string>(&values[0]))
                    referenced.emplace_back(*path);
            });
        }
    } catch (const std::exception&) {
        return {}; // the flag stays as it was: the first sweep runs again next launch
    }

    // Compared as the files they name: a stored path is data and may reach the folder another way.
    const auto standardized = [](const fs::path& path) {
        std::error_code ignored;
        const fs::path canonical = fs::weakly_canonical(path, ignored);
        return canonical.empty() ? path.lexically_normal() : canonical;
    };
    std::set<fs::path> kept;
    for (const auto& active : AudioRecorder::activeRecordings())
        kept.insert(standardized(active));
    for (const auto& path : referenced)
        kept.insert(standardized(path));
    std::vector<fs::path> orphans;
    for (const auto& path : candidates)
        if (!kept.contains(standardized(path)))
            orphans.push_back(path);
    std::sort(orphans.begin(), orphans.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    std::vector<fs::path> removed;
    for (const auto& path : orphans) {
        std::error_code removeError;
        if (fs::remove(path, removeError))
            removed.push_back(path);
    }
    return removed;
}

} // namespace parlane

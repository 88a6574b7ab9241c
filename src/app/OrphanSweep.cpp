#include "app/OrphanSweep.h"

#include "app/SingleInstance.h"
#include "dictation/RecordingsInUse.h"
#include "model/DictationSession.h"
#include "platform/base/Uuid.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"
#include "platform/store/ModelContext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

namespace parlane {

namespace {

namespace fs = std::filesystem;

const platform::Logger& sweepLog()
{
    static const platform::Logger logger("recordings");
    return logger;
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

// The recordings folder, opened as itself: never through a link, so that every name below is in it.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& folder)
        : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }

    int descriptor() const { return descriptor_.get(); }

    // The names of the plain files in it that are named as ours.
    std::vector<std::string> recordings() const
    {
        std::vector<std::string> names;
        platform::FileDescriptor listing = platform::FileDescriptor::duplicate(descriptor());
        DIR* entries = listing ? ::fdopendir(listing.get()) : nullptr;
        if (!entries)
            return names;
        (void)listing.release(); // the listing's now, closed with it
        while (const dirent* entry = ::readdir(entries)) {
            struct stat info {};
            if (isNamedAsOurs(entry->d_name) &&
                ::fstatat(descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                names.emplace_back(entry->d_name);
        }
        ::closedir(entries);
        return names;
    }

private:
    platform::FileDescriptor descriptor_;
};

bool hasFirstSweepMark(const OpenFolder& folder)
{
    struct stat info {};
    return ::fstatat(folder.descriptor(), kFirstSweepMarkName, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void markFirstSweep(const OpenFolder& folder, const fs::path& path)
{
    const platform::FileDescriptor mark(::openat(folder.descriptor(), kFirstSweepMarkName,
                                                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                                 platform::kPrivateFileMode));
    if (!mark) {
        // The defaults still say it; at worst a later first sweep detaches takes that name nothing any more.
        sweepLog().warning("cannot mark the first sweep in " + path.string() + ": " +
                           std::error_code(errno, std::generic_category()).message());
    }
}

} // namespace

std::vector<fs::path> sweepOrphanRecordings(platform::ModelContext& context, const fs::path& folder,
                                            platform::UserDefaults& defaults, const fs::path& libraryFolder,
                                            const RecordingsInUse& inUse)
{
    if (SingleInstance::lockHeldElsewhere(libraryFolder)) {
        sweepLog().notice("another process holds the lock of " + libraryFolder.string() +
                          "; its recordings are left alone");
        return {};
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        sweepLog().notice("the recordings folder " + folder.string() +
                          " is a symbolic link; what it leads to is not ours to clean");
        return {};
    }
    const OpenFolder opened(folder);
    if (opened.descriptor() < 0)
        return {};

    const bool marked = hasFirstSweepMark(opened);
    const bool first = !marked && !defaults.boolForKey(kOrphanSweepDidRunKey);
    if (!first && !marked)
        markFirstSweep(opened, folder); // swept before the mark existed
    const std::vector<std::string> candidates = opened.recordings();
    // The paths the takes name; a later launch reads only that column of the history, and only when there is a
    // file to sweep.
    std::vector<fs::path> referenced;
    try {
        if (first) {
            const auto takes = context.fetch<DictationSession>();
            defaults.set(kOrphanSweepDidRunKey, true);
            markFirstSweep(opened, folder);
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
    for (const auto& active : inUse.files())
        kept.insert(standardized(active));
    for (const auto& path : referenced)
        kept.insert(standardized(path));
    std::vector<std::string> orphans;
    for (const auto& name : candidates)
        if (!kept.contains(standardized(folder / name)))
            orphans.push_back(name);
    std::sort(orphans.begin(), orphans.end());
    std::vector<fs::path> removed;
    for (const auto& name : orphans)
        if (::unlinkat(opened.descriptor(), name.c_str(), 0) == 0)
            removed.push_back(folder / name);
    return removed;
}

} // namespace parlane

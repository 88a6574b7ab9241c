#pragma once
// The recordings the process's recorders still use: from a recorder's start until it goes or starts again, as its
// take still trims and transcribes the file after the stop. The orphan sweep leaves them alone. Main makes one and
// hands it to every recorder, which holds it, and to the sweep.

#include <filesystem>
#include <mutex>
#include <set>

namespace parlane {

class RecordingsInUse {
public:
    void add(const std::filesystem::path& file)
    {
        std::lock_guard lock(mutex_);
        files_.insert(file.lexically_normal());
    }
    void remove(const std::filesystem::path& file)
    {
        std::lock_guard lock(mutex_);
        files_.erase(file.lexically_normal());
    }
    std::set<std::filesystem::path> files() const
    {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

} // namespace parlane

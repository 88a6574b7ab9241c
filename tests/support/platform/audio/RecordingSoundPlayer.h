/*
 * A sound player that plays nothing and keeps each name passed to play(), in call order, under a
 * mutex so tests may read from any thread.
 */
#pragma once

#include "platform/audio/SoundPlayer.h"

#include <mutex>
#include <string>
#include <vector>

namespace parlane::platform {

// Remembers what was played.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(const std::string& name) override
    {
        std::lock_guard lock(mutex_);
        played_.push_back(name);
    }
    std::vector<std::string> played() const
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller's list stays fixed while later plays go on.
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

} // namespace parlane::platform

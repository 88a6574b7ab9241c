#pragma once
// The takes a long-time user's history holds, for the benchmarks that start on a full store: `count` takes spread
// over as many seconds from a fixed day, each with its transcript and polish.
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/base/Uuid.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace parlane::bench {

inline void insertHistoryTakes(platform::ModelContext& context, int count)
{
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    for (int i = 0; i < count; ++i) {
        const auto at = start + std::chrono::seconds((i * 7919) % count);
        const std::string n = std::to_string(i);
        context.insert(std::make_shared<DictationSession>(
            platform::Uuid::random(), at, 12.5, std::nullopt, "so I was thinking we could meet on Thursday " + n,
            "So I was thinking we could meet on Thursday, take " + n + ".", "", "parakeet-tdt-0.6b-v3", std::nullopt,
            "en-US", std::vector<std::string>{}, false));
    }
}

// A Library whose store holds `count` such takes of a user who finished onboarding long ago.
inline void fillLibrary(const std::filesystem::path& library, int count)
{
    const std::filesystem::path folder = library / "Application Support";
    std::filesystem::create_directories(folder);
    platform::ModelContainer store(recordSchema(), folder / "default.store");
    auto& context = store.mainContext();
    insertHistoryTakes(context, count);
    auto preferences = std::make_shared<UserPreferences>();
    preferences->setOnboardingCompleted(true);
    context.insert(preferences);
    context.save();
}

} // namespace parlane::bench

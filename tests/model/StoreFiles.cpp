/*
 * Writes store files for start-up tests. Each function creates the parent folder, opens a
 * ModelContainer with the record schema at the given path, inserts records through the main
 * context and saves. One writes a single DictationSession take; the other writes a UserPreferences
 * record and one UsageDay row, and no take.
 */
#include "StoreFiles.h"

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UsageDay.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"

namespace parlane::testing {

void writeStoreWithTake(const std::filesystem::path& store)
{
    // Creates the folder the store file sits in, so the path may point into a directory that does
    // not exist yet.
    std::filesystem::create_directories(store.parent_path());
    platform::ModelContainer container(recordSchema(), store);
    container.mainContext().insert(
        std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 3.0,
                                           std::nullopt, "raw", "text", "text", "stt", std::nullopt, "en",
                                           std::vector<std::string>{}, false));
    // Saving before the container leaves scope is what commits the inserted record to the file.
    container.mainContext().save();
}

void writeStoreWithoutUserRecords(const std::filesystem::path& store)
{
    std::filesystem::create_directories(store.parent_path());
    platform::ModelContainer container(recordSchema(), store);
    container.mainContext().insert(std::make_shared<UserPreferences>());
    container.mainContext().insert(std::make_shared<UsageDay>(std::chrono::system_clock::now(), 1.0, 2, 1));
    container.mainContext().save();
}

} // namespace parlane::testing

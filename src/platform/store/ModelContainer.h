#pragma once
// A store: a SQLite file in WAL mode (with its "-wal" and "-shm" side files) or a database that
// lives in memory only, and the main context that reads and writes it.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/store/ModelContext.h"
#include "platform/store/Schema.h"

namespace parlane::platform {

class StoreConnection;

class ModelContainer {
public:
    // The endings of the side files next to a store file (its journal too, when a write was cut short in rollback
    // mode); they belong with it wherever it goes.
    static constexpr const char* sideFileSuffixes[] = {"-wal", "-shm", "-journal"};

    // Opens or creates the store file; throws StoreError when it cannot be opened (a file that is
    // no database is left as it was). Containers opened on one file share one connection.
    ModelContainer(Schema schema, const std::filesystem::path& file);
    // A store in memory: it touches no file and is gone with the container.
    static std::unique_ptr<ModelContainer> inMemory(Schema schema);

    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    ModelContext& mainContext() { return *context_; }
    const Schema& schema() const { return schema_; }
    // The store file; nothing for a store in memory.
    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    explicit ModelContainer(Schema schema);

    Schema schema_;
    std::optional<std::filesystem::path> file_;
    std::shared_ptr<StoreConnection> connection_;
    std::unique_ptr<ModelContext> context_;
};

} // namespace parlane::platform

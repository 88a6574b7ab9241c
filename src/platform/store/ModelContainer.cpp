/*
 * Opens the store's connection, on the file or in memory, and then makes the main context on it.
 * Members initialize in declaration order, so schema_ is filled before the connection and the
 * context read it.
 */
#include "platform/store/ModelContainer.h"

#include "platform/store/StoreConnection.h"

namespace parlane::platform {

ModelContainer::ModelContainer(Schema schema, const std::filesystem::path& file)
    : schema_(std::move(schema)), file_(file), connection_(StoreConnection::open(file, schema_)),
      context_(std::make_unique<ModelContext>(connection_, schema_))
{
}

ModelContainer::ModelContainer(Schema schema)
    : schema_(std::move(schema)), connection_(StoreConnection::openInMemory(schema_)),
      context_(std::make_unique<ModelContext>(connection_, schema_))
{
}

std::unique_ptr<ModelContainer> ModelContainer::inMemory(Schema schema)
{
    // Plain new is used because make_unique cannot reach the private constructor.
    return std::unique_ptr<ModelContainer>(new ModelContainer(std::move(schema)));
}

ModelContainer::~ModelContainer() = default;

} // namespace parlane::platform

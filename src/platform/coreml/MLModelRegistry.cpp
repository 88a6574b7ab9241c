/*
 * Maps implementation names to model factories in one process-wide table guarded by a mutex. The
 * loader looks names up here, and Registration objects add a name for their lifetime and remove it
 * on destruction.
 */
#include "platform/coreml/MLModelRegistry.h"

#include <map>
#include <mutex>

namespace parlane::platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, MLModelRegistry::Factory, std::less<>> factories;
};

Registry& registry()
{
    // A function-local static is built on first use, so registrations made during static
    // initialization in other files still find the table.
    static Registry r;
    return r;
}

} // namespace

void MLModelRegistry::add(const std::string& name, Factory factory)
{
    std::lock_guard lock(registry().mutex);
    // A second add under the same name replaces the first one silently.
    registry().factories.insert_or_assign(name, std::move(factory));
}

void MLModelRegistry::remove(const std::string& name)
{
    std::lock_guard lock(registry().mutex);
    registry().factories.erase(name);
}

std::optional<MLModelRegistry::Factory> MLModelRegistry::find(const std::string& name)
{
    std::lock_guard lock(registry().mutex);
    const auto found = registry().factories.find(name);
    if (found == registry().factories.end())
        return std::nullopt;
    // Returns a copy, so the caller holds the factory after the lock is released.
    return found->second;
}

MLModelRegistry::Registration::Registration(std::string name, Factory factory) : name_(std::move(name))
{
    add(name_, std::move(factory));
}

MLModelRegistry::Registration::Registration(std::string name, MLModel model)
    : Registration(std::move(name), [model](const nlohmann::json&, const MLModelConfiguration& configuration) {
          return model.withConfiguration(configuration);
      })
{
}

MLModelRegistry::Registration::~Registration()
{
    // Removes whatever is registered under the name at this point, including a factory that
    // replaced this one later.
    remove(name_);
}

} // namespace parlane::platform

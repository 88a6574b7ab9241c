/*
 * Answers where models live, what the shipped manifest lists and which stored choices name retired
 * models. The manifest is read from the resources folder on demand and kept once it decodes. The
 * models folder is created, and the old folder's models moved into it, on the first request, and
 * that path is then kept. Both cached values are guarded by lock_. Two static tables of retired
 * ids drive retiredModelFiles and migrateRetiredSelections; the latter rewrites preferences and
 * custom Styles onto successors.
 */
#include "catalog/ModelRegistry.h"

#include "model/StyleRoster.h"
#include "platform/files/FileOps.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace parlane {
namespace {

const fs::path modelsSubpath = fs::path("Parlane") / "Models";

} // namespace

ModelRegistry::ModelRegistry(Locations locations, const SystemEngines& systemEngines)
    : locations_(std::move(locations)), systemEngines_(systemEngines)
{
}

ModelRegistry::Locations ModelRegistry::platformLocations(const platform::Library& library,
                                                         const platform::Resources& resources)
{
    return Locations{library.root, library.applicationSupport(), resources.root};
}

const std::map<std::string, std::string>& ModelRegistry::retiredModelIDs()
{
    static const std::map<std::string, std::string> table{
        {"parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3"},
        {"qwen3-1.7b-q8", "qwen3-1.7b-q4km"},
        {"smollm2-1.7b-instruct-q8", "qwen3-1.7b-q4km"},
        {"qwen3-4b-instruct-2507-q4km", "qwen3-4b-q4km"},
    };
    return table;
}

const std::set<std::string>& ModelRegistry::retiredWithoutSuccessor()
{
    static const std::set<std::string> ids{"s1-mini-q4km"};
    return ids;
}

void ModelRegistry::loadManifest()
{
    // The lock is held across the read so two first callers cannot both decode. A missing file or
    // a refused decode leaves manifest_ empty, so the next call tries again.
    const std::lock_guard guard(lock_);
    if (manifest_) {
        return;
    }
    if (const auto bytes = platform::readFile(locations_.resources / "manifest.json")) {
        manifest_ = ModelManifest::decode(*bytes);
    }
}

std::vector<ManifestModel> ModelRegistry::models()
{
    // loadManifest takes lock_ itself, and std::mutex is not recursive, so it must run before this
    // guard is taken.
    loadManifest();
    const std::lock_guard guard(lock_);
    return manifest_ ? manifest_->models : std::vector<ManifestModel>{};
}

std::optional<ManifestModel> ModelRegistry::model(std::string_view id)
{
    loadManifest();
    const std::lock_guard guard(lock_);
    const ManifestModel* found = manifest_ ? manifest_->model(id) : nullptr;
    // The entry is copied out while the lock is held, so no pointer into manifest_ leaves the
    // registry.
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::string> ModelRegistry::displayName(std::string_view modelID)
{
    const auto found = model(modelID);
    return found ? std::optional(found->displayName) : std::nullopt;
}

bool ModelRegistry::usesThinkingPrefill(std::string_view modelID)
{
    const auto found = model(modelID);
    return found && found->usesThinkingPrefill;
}

fs::path ModelRegistry::modelsDirectory()
{
    // stagingDirectory and installedPath reach here without holding lock_; this lock makes the
    // create-and-move happen once.
    const std::lock_guard guard(lock_);
    if (!modelsDir_) {
        const fs::path folder = locations_.library / modelsSubpath;
        (void)platform::createPrivateDirectories(folder);
        moveLegacyModels(folder);
        modelsDir_ = folder;
    }
    return *modelsDir_;
}

fs::path ModelRegistry::stagingDirectory()
{
    // This runs unlocked because modelsDirectory takes lock_ itself. Unlike the models folder,
    // this folder is created again on every call.
    const fs::path folder = modelsDirectory() / ".staging";
    (void)platform::createPrivateDirectories(folder);
    return folder;
}

bool ModelRegistry::isValidModelID(std::string_view id)
{
    // For example, ".staging" is refused here even though it is a single plain name.
    return platform::isPlainFileName(id) && !id.starts_with('.');
}

std::optional<fs::path> ModelRegistry::installedPath(std::string_view id)
{
    if (!isValidModelID(id)) {
        return std::nullopt;
    }
    return modelsDirectory() / fs::path(id);
}

bool ModelRegistry::isInstalled(std::string_view id)
{
    const auto path = installedPath(id);
    std::error_code ignored;
    // Any filesystem error while checking counts as not installed.
    return path && fs::exists(*path, ignored);
}

std::optional<std::string> ModelRegistry::installedSizeFault(std::string_view id)
{
    const auto entry = model(id);
    const auto path = installedPath(id);
    // A manifest size below 1 means there is nothing to compare, so no fault is reported.
    if (!entry || entry->sizeBytes < 1 || !path) {
        return std::nullopt;
    }
    std::error_code error;
    const auto size = fs::file_size(*path, error);
    if (error) {
        // A missing file is not a size fault. Any other error, such as a denied read, is reported
        // by its message.
        return error == std::errc::no_such_file_or_directory ? std::nullopt
                                                             : std::optional<std::string>(error.message());
    }
    if (std::int64_t(size) == entry->sizeBytes) {
        return std::nullopt;
    }
    // For example, a 1000-byte file against a manifest size of 1024 gives "it holds 1000 bytes
    // where the manifest names 1024".
    return "it holds " + std::to_string(size) + " bytes where the manifest names " + std::to_string(entry->sizeBytes);
}

std::int64_t ModelRegistry::folderSize(const fs::path& folder, const std::optional<fs::path>& excluding,
                                       std::string_view skippingPrefix)
{
    return platform::folderSize(folder, excluding, skippingPrefix);
}

std::vector<fs::path> ModelRegistry::retiredModelFiles(const fs::path& folder)
{
    // This takes a copy so the ids that have successors can be merged in; an id in both tables
    // appears once.
    std::set<std::string> names = retiredWithoutSuccessor();
    for (const auto& [retired, successor] : retiredModelIDs()) {
        names.insert(retired);
    }
    // A set iterates in name order already.
    std::vector<fs::path> found;
    for (const auto& name : names) {
        std::error_code ignored;
        // Any entry counts, including a folder with a retired name. An error from exists counts as
        // absent.
        if (fs::exists(folder / name, ignored)) {
            found.push_back(folder / name);
        }
    }
    return found;
}

void ModelRegistry::moveLegacyModels(const fs::path& modelsFolder)
{
    // The old home uses the same "Parlane/Models" subpath, below the application support root.
    const fs::path oldFolder = locations_.applicationSupport / modelsSubpath;
    std::error_code ec;
    if (!fs::exists(oldFolder, ec)) {
        return;
    }
    std::vector<fs::path> entries;
    // The names are collected before anything moves so the moves don't disturb the listing. An
    // error ends the listing, and only the entries read so far are moved.
    for (fs::directory_iterator it(oldFolder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        // The move never overwrites: a taken name leaves the entry where it is.
        (void)platform::moveItem(entry, modelsFolder / entry.filename());
    }
    // Removing a folder that still holds a model would lose it.
    fs::remove(oldFolder, ec);
}

std::vector<std::string> ModelRegistry::migrateRetiredSelections(platform::ModelContext& context)
{
    const auto& retired = retiredModelIDs();
    std::set<std::string> changed;

    if (const auto preferences = fetchPreferences(context)) {
        // For example, a selected STT id "parakeet-tdt-0.6b-v2" becomes "parakeet-tdt-0.6b-v3",
        // and the old id is recorded as met.
        if (const auto found = retired.find(preferences->selectedSTTModelID()); found != retired.end()) {
            changed.insert(found->first);
            preferences->setSelectedSTTModelID(found->second);
        }
        if (const auto& polish = preferences->selectedPolishModelID()) {
            if (const auto found = retired.find(*polish); found != retired.end()) {
                changed.insert(found->first);
                preferences->setSelectedPolishModelID(found->second);
            }
        }
    }

    for (const auto& record : StyleRoster::fetchCustomStyles(context)) {
        const auto engine = record->engine();
        // Only Styles that run a local polish engine with a model id are considered; other
        // providers and unset engines are left alone.
        if (!engine || engine->provider != PolishProvider::local || !engine->localModelID) {
            continue;
        }
        if (const auto found = retired.find(*engine->localModelID); found != retired.end()) {
            changed.insert(found->first);
            // The engine is written back in its raw "local:<id>" string form.
            record->setEngineRaw("local:" + found->second);
        }
    }

    // The normalisation model is retired without a successor.
    for (const auto& record : StyleRoster::fetchCustomStyles(context)) {
        // Every Style with normalising on is switched off, and each one is reported under the
        // single id that has no successor.
        if (record->normalizeBeforePolish() == true) {
            changed.insert("s1-mini-q4km");
            record->setNormalizeBeforePolish(false);
        }
    }

    // A StoreError is swallowed: the changes stay unsaved in the context, yet the ids are still
    // returned.
    if (!changed.empty()) {
        try {
            context.save();
        } catch (const platform::StoreError&) {
        }
    }
    // The set is already sorted and holds no duplicates, so the returned list is sorted too.
    return {changed.begin(), changed.end()};
}

} // namespace parlane

#pragma once

#include "catalog/ModelManifest.h"
#include "catalog/SystemEngines.h"
#include "platform/files/Library.h"
#include "platform/files/Resources.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {
class ModelContext;
}

namespace parlane {

// Where downloaded models live, which model ids are current, and what the system runs here (the engines it was
// given). It never deletes a model file.
class ModelRegistry {
public:
    struct Locations {
        // The user's Library folder; the models live in "Parlane/Models" below it.
        std::filesystem::path library;
        // The older home of the models: "Parlane/Models" below it.
        std::filesystem::path applicationSupport;
        // The application's resources, holding "manifest.json".
        std::filesystem::path resources;
    };

    // `systemEngines` outlives the registry.
    ModelRegistry(Locations locations, const SystemEngines& systemEngines);
    ModelRegistry(Locations, const SystemEngines&&) = delete;

    // The platform's folders: the user's Library, the older application support folder below it and the resources.
    static Locations platformLocations(const platform::Library& library, const platform::Resources& resources);

    // Retired ids with their successors, and those with none.
    static const std::map<std::string, std::string>& retiredModelIDs();
    static const std::set<std::string>& retiredWithoutSuccessor();

    // The Library folder the registry was given.
    platform::Library library() const { return {locations_.library}; }

    // The system's own engines and whether Core ML runs here, as main (or a test) made them.
    const SystemEngines& systemEngines() const { return systemEngines_; }

    // Reads and decodes the manifest until that succeeds once; a failure is
    // silent and the next call tries again.
    void loadManifest();
    // The manifest's models (none without a manifest), after loading it.
    std::vector<ManifestModel> models();
    std::optional<ManifestModel> model(std::string_view id);
    std::optional<std::string> displayName(std::string_view modelID);
    bool usesThinkingPrefill(std::string_view modelID);

    // The models folder; made, and the old folder's models moved in, on the first request.
    std::filesystem::path modelsDirectory();
    // The folder of downloads in flight; made at every request.
    std::filesystem::path stagingDirectory();

    // A model id names a file of the models folder only when it is one plain
    // name that does not start with "." (".staging" is the staging folder).
    static bool isValidModelID(std::string_view id);
    // The installed place of a model; none for an id that cannot name one.
    std::optional<std::filesystem::path> installedPath(std::string_view id);
    bool isInstalled(std::string_view id);
    // Why the installed file of a model is not the one its manifest entry describes: its size differs. Nothing
    // when the sizes agree, or when the manifest gives no size for the id or no file is there. A file of the wrong
    // size is refused before it is read: one padded with a hole of many gigabytes would take minutes to load.
    std::optional<std::string> installedSizeFault(std::string_view id);

    static std::int64_t folderSize(const std::filesystem::path& folder,
                                   const std::optional<std::filesystem::path>& excluding = std::nullopt,
                                   std::string_view skippingPrefix = {});

    // Entries of the folder named after a retired id, sorted by name; nothing is deleted.
    static std::vector<std::filesystem::path> retiredModelFiles(const std::filesystem::path& folder);

    // Moves stored choices off retired models: the preferences' model ids,
    // custom Styles' local engines, and normalising (which has no successor)
    // is switched off. Saves only when something changed (a failed save is
    // ignored); gives the retired ids it met, sorted.
    static std::vector<std::string> migrateRetiredSelections(platform::ModelContext& context);

    // Moves the old folder's entries whose names are free into the models
    // folder; the old folder goes only when nothing is left in it.
    void moveLegacyModels(const std::filesystem::path& modelsFolder);

private:
    Locations locations_;
    const SystemEngines& systemEngines_;
    std::mutex lock_;
    std::optional<ModelManifest> manifest_;
    std::optional<std::filesystem::path> modelsDir_;
};

} // namespace parlane

/*
 * Turns the manifest's JSON text into a ModelManifest and looks models up by id. Parsing runs
 * without exceptions, so malformed JSON gives nullopt. Each element of the "models" array is then
 * decoded field by field through strict_json. A DecodeError from any element refuses the whole
 * manifest, so the models already read are dropped rather than returned.
 */
#include "catalog/ModelManifest.h"

#include "catalog/StrictJson.h"

#include <algorithm>

namespace parlane {
namespace {

// Reads every field of one model entry through strict_json, so a missing or mistyped required
// field throws DecodeError. Only sha256, downloadURL and quantization go through optionalString.
// License and attribution are handed to their own decoders.
ManifestModel decodeModel(const nlohmann::json& value)
{
    namespace sj = strict_json;
    const auto& object = sj::object(value, "models[]");
    ManifestModel model;
    model.id = sj::string(object, "id");
    model.displayName = sj::string(object, "displayName");
    model.type = sj::string(object, "type");
    model.runtime = sj::string(object, "runtime");
    model.version = sj::string(object, "version");
    model.sizeBytes = sj::int64(object, "sizeBytes");
    model.ramEstimateBytes = sj::int64(object, "ramEstimateBytes");
    model.sha256 = sj::optionalString(object, "sha256");
    model.downloadURL = sj::optionalString(object, "downloadURL");
    model.supportedLanguages = sj::stringArray(object, "supportedLanguages");
    model.quantization = sj::optionalString(object, "quantization");
    model.usesThinkingPrefill = sj::boolean(object, "usesThinkingPrefill");
    model.recommendedMinRAMBytes = sj::int64(object, "recommendedMinRAMBytes");
    model.license = LicenseRef::decode(sj::required(object, "license"));
    model.attribution = Attribution::decode(sj::required(object, "attribution"));
    return model;
}

} // namespace

std::optional<ModelManifest> ModelManifest::decode(std::string_view json)
{
    // The false argument turns off exceptions: bad JSON gives a discarded value that is checked
    // below instead of a thrown parse error.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    try {
        ModelManifest manifest;
        for (const auto& item : strict_json::array(strict_json::object(document, "manifest"), "models")) {
            manifest.models.push_back(decodeModel(item));
        }
        return manifest;
    } catch (const strict_json::DecodeError&) {
        return std::nullopt;
    }
}

const ManifestModel* ModelManifest::model(std::string_view id) const
{
    // This is a linear search projected on id, so with duplicate ids the earliest in file order
    // wins. The returned pointer stays valid only while models is unchanged.
    const auto found = std::ranges::find(models, id, &ManifestModel::id);
    return found == models.end() ? nullptr : &*found;
}

} // namespace parlane

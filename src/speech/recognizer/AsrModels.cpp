/*
 * Finds, fetches and loads a Parakeet version's model files and vocabulary. The folder given to
 * modelsExist, download, load and loadVocabulary is reduced to its parent, and the files are
 * looked for in that parent joined with the version's folder name. The folder's own last component
 * therefore matters only to the version guess in modelsExist(folder) and to what download removes
 * or returns. download and load both go through loadOnce, which runs the given or default
 * ModelLoader under DownloadUtils::retryOnce. download only checks that each file loads and then
 * drops it. load keeps the four models and then reads the vocabulary.
 */
#include "speech/recognizer/AsrModels.h"

#include "speech/common/ModelNames.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/recognizer/DownloadUtils.h"

#include "platform/files/FileOps.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <set>

namespace murmurik {
namespace {

namespace fs = std::filesystem;

// Drops one trailing separator: "/m/Models/v3/" has an empty filename and the parent
// "/m/Models/v3", so it becomes "/m/Models/v3"; without this step rootOf would return the folder
// itself instead of "/m/Models".
fs::path withoutTrailingSlash(fs::path folder)
{
    if (!folder.has_filename() && folder.has_parent_path())
        folder = folder.parent_path();
    return folder;
}

fs::path rootOf(const fs::path& folder)
{
    return withoutTrailingSlash(folder).parent_path();
}

// Example: the folder "/m/Models/anything" with v2 gives "/m/Models/parakeet-tdt-0.6b-v2-coreml".
fs::path modelFolder(const fs::path& folder, AsrModelVersion version)
{
    return rootOf(folder) / std::string(folderNameOf(version));
}

// A base-10 signed 64-bit integer: an optional sign, then digits only.
std::optional<std::int64_t> tokenId(std::string_view key)
{
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars accepts a leading '-' but not '+', so the sign is stripped above and only a
    // minus is put back: "+42" gives 42 and "-7" gives -7, while "", "-", " 4" and "4a" give
    // nothing.
    std::string digits = (negative ? "-" : "") + std::string(key);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value beyond the signed 64-bit range reports an error here, so it is rejected rather than
    // clamped.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// An empty loader means the hub downloader with its default arguments; a loader that is set is
// used as given.
AsrModels::ModelLoader loaderOr(const AsrModels::ModelLoader& loader)
{
    if (loader)
        return loader;
    return [](Repo repo, const std::vector<std::string>& names, const fs::path& root, MLComputeUnits units,
              std::stop_token stop) { return DownloadUtils::loadModels(repo, names, root, units, std::nullopt, stop); };
}

// One downloader call under the retry-once rule; the host report runs before it.
std::map<std::string, MLModel> loadOnce(const AsrModels::ModelLoader& loader, AsrModelVersion version,
                                        const std::vector<std::string>& names, const fs::path& root,
                                        MLComputeUnits units, const std::stop_token& stop)
{
    Repo repo = repoOf(version);
    return DownloadUtils::retryOnce(AsrModels::logger(), repo, root, [&] {
        SystemInfoReporter::shared().logOnce(DownloadUtils::logger());
        return loader(repo, names, root, units, stop);
    });
}

} // namespace

const AppLogger& AsrModels::logger()
{
    // A function-local static, built on the first call and shared by every later one; the language
    // constructs it once, even when the first calls arrive together.
    static const AppLogger instance("AsrModels");
    return instance;
}

fs::path AsrModels::defaultCacheDirectory(const parlane::platform::Library& library, AsrModelVersion version)
{
    return library.applicationSupport() / "Murmurik" / "Models" / std::string(folderNameOf(version));
}

MLModelConfiguration AsrModels::defaultConfiguration()
{
    return {MLComputeUnits::cpuAndNeuralEngine, true};
}

MLModelConfiguration AsrModels::environmentAwareConfiguration(bool allowLowPrecision)
{
    bool ci = std::getenv("CI") != nullptr;
    return {ci ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine, allowLowPrecision};
}

bool AsrModels::modelsExist(const fs::path& folder, AsrModelVersion version)
{
    const auto models = modelFolder(folder, version);
    // The error_code overload turns a location that cannot be inspected into "absent", so the
    // answer is false instead of a thrown filesystem_error.
    std::error_code error;
    for (const auto& name : ModelNames::ASR::requiredModels()) {
        if (!fs::exists(models / name, error))
            return false;
    }
    // The vocabulary is checked last, only after every required model file is present.
    return fs::exists(models / std::string(ModelNames::ASR::vocabulary), error);
}

bool AsrModels::modelsExist(const fs::path& folder)
{
    std::string path = folder.string();
    // Lowercases through unsigned char so that bytes above 127 never reach tolower as negative
    // values; the v2 folder name may then appear anywhere in the path, a parent directory
    // included, and selects v2.
    std::ranges::transform(path, path.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool v2 = path.find(folderNameOf(AsrModelVersion::v2)) != std::string::npos;
    return modelsExist(folder, v2 ? AsrModelVersion::v2 : AsrModelVersion::v3);
}

fs::path AsrModels::download(const fs::path& target, bool force, AsrModelVersion version, std::stop_token stop,
                             const ModelLoader& loader)
{
    logger().info("Downloading ASR models to: " + target.string());
    // The loader's root is the parent of `target`, and the version's folder is created below it.
    const fs::path root = rootOf(target);
    if (force) {
        // symlink_status makes a dangling link count as existing, and remove_all deletes the link
        // itself, not what it points to.
        if (fs::exists(fs::symlink_status(target)))
            fs::remove_all(target);
    } else if (modelsExist(target, version)) {
        logger().info("ASR models already present at: " + target.string());
        return target;
    }
    const auto load = loaderOr(loader);
    const auto units = defaultConfiguration().computeUnits;
    // The preprocessor always loads on the CPU alone; the other three use the default units, not a
    // configuration that a later load may pass.
    const std::pair<std::string_view, MLComputeUnits> rows[] = {
        {ModelNames::ASR::preprocessorFile, MLComputeUnits::cpuOnly},
        {ModelNames::ASR::encoderFile, units},
        {ModelNames::ASR::decoderFile, units},
        {ModelNames::ASR::jointFile, units},
    };
    // Each file gets its own loader call, so an exception from one of them stops the loop and
    // leaves the earlier files in place.
    for (const auto& [file, rowUnits] : rows)
        loadOnce(load, version, {std::string(file)}, root, rowUnits, stop); // proves it loads; dropped at once
    logger().info("Successfully downloaded ASR models");
    return target;
}

AsrModels AsrModels::load(const fs::path& folder, const std::optional<MLModelConfiguration>& configuration,
                          AsrModelVersion version, std::stop_token stop, const ModelLoader& loader)
{
    logger().info("Loading ASR models from: " + folder.string());
    const MLModelConfiguration config = configuration.value_or(defaultConfiguration());
    const fs::path root = rootOf(folder);
    const auto load = loaderOr(loader);

    std::map<std::string, MLModel> kept;
    // The preprocessor and the encoder load in separate calls, the preprocessor on the CPU alone
    // and the encoder on the configured units; a file missing from the loader's map is simply not
    // kept, and the check below turns that into an error.
    const std::pair<std::string, MLComputeUnits> firstGroup[] = {
        {std::string(ModelNames::ASR::preprocessorFile), MLComputeUnits::cpuOnly},
        {std::string(ModelNames::ASR::encoderFile), config.computeUnits},
    };
    for (const auto& [file, units] : firstGroup) {
        auto models = loadOnce(load, version, {file}, root, units, stop);
        if (auto found = models.find(file); found != models.end()) {
            kept.emplace(file, found->second);
            logger().info("Loaded " + file + " with compute units: " + computeUnitsName(units));
        }
    }
    const std::string preprocessorFile(ModelNames::ASR::preprocessorFile), encoderFile(ModelNames::ASR::encoderFile);
    if (!kept.count(preprocessorFile) || !kept.count(encoderFile))
        throw AsrModelsError::loadingFailed("Failed to load preprocessor or encoder model");

    const std::string decoderFile(ModelNames::ASR::decoderFile), jointFile(ModelNames::ASR::jointFile);
    // The decoder and the joint share one call and the configured units, so if either one is
    // missing the pair fails with a single message.
    auto second = loadOnce(load, version, {decoderFile, jointFile}, root, config.computeUnits, stop);
    if (!second.count(decoderFile) || !second.count(jointFile))
        throw AsrModelsError::loadingFailed("Failed to load decoder or joint model");

    // The vocabulary is read only after all four models have loaded; if it fails, the exception
    // discards the loaded models.
    auto vocabulary = loadVocabulary(folder, version);
    logger().info("Successfully loaded all ASR models with optimized compute units");
    // The positional fields follow the struct's order, which puts the encoder before the
    // preprocessor.
    return AsrModels{kept.at(encoderFile),
                     kept.at(preprocessorFile),
                     second.at(decoderFile),
                     second.at(jointFile),
                     config,
                     std::move(vocabulary),
                     version};
}

std::optional<Vocabulary> AsrModels::parseVocabulary(std::string_view json)
{
    // Of two keys that denote one id the first in the file wins: keep file order, and drop a repeated key
    // while parsing (a plain parse would let the last one overwrite it).
    using Json = nlohmann::ordered_json;
    std::set<std::string> seenKeys;
    // Returning false for a top-level key makes the parser drop that key and its value, so in
    // {"5":"a","5":"b"} only "a" survives.
    auto keepFirst = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1)
            return seenKeys.insert(parsed.get<std::string>()).second;
        return true;
    };
    // Malformed text throws a parse error here instead of returning nothing; loadVocabulary
    // catches it.
    auto parsed = Json::parse(json, keepFirst);
    // Valid JSON of another kind, such as a bare number or string, is the only input that returns
    // nullopt.
    if (!parsed.is_object() && !parsed.is_array())
        return std::nullopt;
    Vocabulary vocabulary;
    // An array gives an empty table, not a failure.
    if (!parsed.is_object())
        return vocabulary;
    for (const auto& [key, value] : parsed.items()) {
        // A single non-string value, a nested object included, empties the whole table instead of
        // skipping only that entry.
        if (!value.is_string())
            return Vocabulary{};
    }
    for (const auto& [key, value] : parsed.items()) {
        // Keys that are not integers are skipped; emplace never overwrites, so of "5" and "+5",
        // which are both id 5, the first in the file is kept.
        if (auto id = tokenId(key))
            vocabulary.emplace(*id, value.get<std::string>());
    }
    return vocabulary;
}

Vocabulary AsrModels::loadVocabulary(const fs::path& folder, AsrModelVersion version)
{
    const auto path = modelFolder(folder, version) / std::string(ModelNames::ASR::vocabulary);
    // This exists call takes no error_code, so a location that cannot be inspected throws
    // filesystem_error instead of being reported as a missing file.
    if (!fs::exists(path)) {
        logger().warning("Vocabulary file not found at " + path.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(std::string(ModelNames::ASR::vocabulary), path);
    }
    std::optional<Vocabulary> vocabulary;
    // The default text covers parseVocabulary returning nothing; the branches below replace it for
    // an unreadable file or a thrown parse error.
    std::string failure = "not a JSON object or array";
    try {
        if (auto text = parlane::platform::readFile(path))
            vocabulary = parseVocabulary(*text);
        else
            failure = "the file cannot be read";
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // An empty table passes this check and is logged as 0 tokens.
    if (!vocabulary) {
        logger().error("Failed to load or parse vocabulary file at " + path.string() + ": " + failure);
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary->size()) + " tokens from " + path.string());
    return std::move(*vocabulary);
}

std::string AsrModels::computeUnitsName(MLComputeUnits units)
{
    switch (units) {
    case MLComputeUnits::cpuOnly: return "cpuOnly";
    case MLComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case MLComputeUnits::all: return "all";
    case MLComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    // A value outside the four named cases prints its raw number, so it still shows up in the
    // logs.
    return "unknown(" + std::to_string(static_cast<long long>(units)) + ")";
}

} // namespace murmurik

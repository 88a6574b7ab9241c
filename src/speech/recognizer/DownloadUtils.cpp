/*
 * Fetches model repositories from the Hugging Face hub into a local cache and loads the compiled
 * models from it. downloadRepo lists the repository tree through listRepoFiles, which walks
 * folders recursively and keeps the paths selected by the required models' patterns, then
 * downloads each missing file under a temporary name, checks it against the listed size and
 * digest, and moves it into place. loadModels downloads only when a required model folder is
 * missing, then loads each requested model; loadModelsWithRecovery wraps it so one failure clears
 * the cache and loads again. Transfers go through the HTTP session of the shared HubSession, built
 * with any configured proxies, and carry the token from the environment.
 */
#include "speech/recognizer/DownloadUtils.h"

#include "platform/base/AsciiText.h"
#include "speech/recognizer/CancellableTransfer.h"
#include "speech/common/ModelNames.h"
#include "speech/common/ModelRegistry.h"
#include "speech/common/SystemInfo.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/recognizer/ModelFileError.h"

#include "platform/coreml/DomainError.h"
#include "platform/crypto/Sha256.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace murmurik {

using parlane::platform::HttpData;
using parlane::platform::HttpError;
using parlane::platform::HttpProxy;
using parlane::platform::HttpProxySettings;
using parlane::platform::HttpRequest;
using parlane::platform::HttpTransferHandlers;
using parlane::platform::UrlErrorCode;

namespace {

// HubSession's constructor hands itself to this instance through living_, and sharedSession takes
// its HTTP session from livingHub.get().
parlane::platform::SharedInstance<HubSession> livingHub{"The hub session"};

bool isRateLimit(int status)
{
    // Only these two statuses are reported as rate limiting; other failing statuses become a
    // download failure or an invalid response.
    return status == 429 || status == 503;
}

// A transfer whose response the client could not make sense of (such as a negative Content-Length) is the
// hub's invalid response; any other transfer failure passes unchanged.
template <typename Transfer>
auto hubTransfer(Transfer&& transfer)
{
    try {
        // cancellable already turns a cancelled transfer into CancellationError, which this catch
        // does not see; only badServerResponse is translated here.
        return cancellable(std::forward<Transfer>(transfer));
    } catch (const HttpError& error) {
        if (error.code() == UrlErrorCode::badServerResponse)
            throw HuggingFaceDownloadError::invalidResponse();
        throw;
    }
}

std::size_t componentCount(std::string_view path)
{
    // Counts slash-separated parts: "a/b/c" gives 3.
    return static_cast<std::size_t>(std::ranges::count(path, '/')) + 1;
}

std::optional<HttpProxy> proxyFrom(const ProxyDictionary& proxies, std::string_view enable, std::string_view host,
                                   std::string_view port)
{
    // A proxy is used only when all three keys are present, the flag is a true bool, the host a
    // string and the port an int; anything else means no proxy for that scheme.
    auto on = proxies.find(std::string(enable));
    auto name = proxies.find(std::string(host));
    auto number = proxies.find(std::string(port));
    if (on == proxies.end() || name == proxies.end() || number == proxies.end())
        return std::nullopt;
    auto* enabled = std::get_if<bool>(&on->second);
    auto* hostText = std::get_if<std::string>(&name->second);
    auto* portNumber = std::get_if<int>(&number->second);
    if (!enabled || !*enabled || !hostText || !portNumber)
        return std::nullopt;
    return HttpProxy{*hostText, *portNumber};
}

// Percent-escapes everything outside the URL path's allowed characters; slashes stay.
std::string escapePath(std::string_view path)
{
    static constexpr std::string_view allowed = "!$&'()*+,-./:=@_~";
    std::string escaped;
    // Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte; for example
    // "a b#" becomes "a%20b%23".
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            allowed.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            escaped.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            // Four bytes hold the three characters of the escape and the terminating NUL.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped.append(hex);
        }
    }
    return escaped;
}

// How the platform describes an HTTP status wrapped as an error of domain "HTTP".
std::string httpErrorDescription(int status)
{
    return "The operation couldn\u2019t be completed. (HTTP error " + std::to_string(status) + ".)";
}

// The back-off doubles without a cap and the base is the caller's: keep the pause representable (a float that
// does not fit the integer would make the cast undefined), half the clock's range at most.
std::chrono::nanoseconds backOff(double seconds)
{
    constexpr auto longest = std::chrono::nanoseconds::max() / 2;
    const double nanoseconds = seconds * 1e9;
    // The negated test also sends NaN to the longest pause, and negative delays become zero.
    // Example: 1.5 s gives 1500000000 ns.
    if (!(nanoseconds < static_cast<double>(longest.count())))
        return longest;
    return std::chrono::nanoseconds(static_cast<long long>(std::max(nanoseconds, 0.0)));
}

bool selected(const std::string& path, const std::vector<std::string>& patterns, bool directory)
{
    // Without patterns every entry is selected.
    if (patterns.empty())
        return true;
    for (const auto& pattern : patterns) {
        if (path.starts_with(pattern))
            return true;
        // A folder is entered when a pattern lies below it: with the pattern "Encoder.mlmodelc/"
        // the folder "Encoder.mlmodelc" is walked, and each file under it then starts with the
        // pattern.
        if (directory && pattern.starts_with(path + "/"))
            return true;
    }
    // Other files are kept when they end in .json or .txt, in the root or in any folder the walk
    // entered; other folders are skipped.
    return !directory && (path.ends_with(".json") || path.ends_with(".txt"));
}

} // namespace

const AppLogger& DownloadUtils::logger()
{
    // Constructed on first use, so every caller shares one logger.
    static const AppLogger instance("DownloadUtils");
    return instance;
}

HubSession::HubSession()
    : http_([] {
          // No proxy unless the registry configures one; the HTTPS and HTTP proxies are read
          // independently, so either can be set alone.
          HttpProxySettings settings = HttpProxySettings::none();
          if (auto proxies = ModelRegistry::configuredProxies()) {
              settings.https = proxyFrom(*proxies, ProxyKeys::httpsEnable, ProxyKeys::httpsProxy, ProxyKeys::httpsPort);
              settings.http = proxyFrom(*proxies, ProxyKeys::httpEnable, ProxyKeys::httpProxy, ProxyKeys::httpPort);
          }
          return settings;
      }()),
      living_(livingHub, *this)
{
}

parlane::platform::HttpSession& DownloadUtils::sharedSession()
{
    return livingHub.get().http();
}

std::optional<std::string> DownloadUtils::accessToken()
{
    // The first variable that is set, in this order, supplies the token.
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
        if (const char* value = std::getenv(name))
            return std::string(value);
    }
    return std::nullopt;
}

HttpRequest DownloadUtils::makeRequest(const std::string& url)
{
    HttpRequest request(url);
    // The default DownloadConfig timeout in seconds, converted to whole milliseconds.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(DownloadConfig{}.timeout * 1000));
    if (auto token = accessToken())
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    return request;
}

bool DownloadUtils::isSafeRepoPath(std::string_view path)
{
    // Refuses empty, absolute, backslash-containing and NUL-containing paths before looking at
    // components.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The <= lets a trailing slash produce a final empty component, so "a/" is refused, as are
    // "a//b" and "a/../b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

void DownloadUtils::listRepoFiles(Repo repo, const std::string& path, const std::vector<std::string>& patterns,
                                  std::vector<RepoFile>& files, std::stop_token stop)
{
    std::string apiPath = path.empty() ? "tree/main" : "tree/main/" + path;
    std::string url = ModelRegistry::apiModels(remotePath(repo), apiPath);
    // The body is outside input: past the bound the transfer stops, before it can fill the memory.
    std::string body;
    HttpTransferHandlers collect;
    collect.onData = [&body](std::span<const char> piece) {
        if (body.size() + piece.size() > maxListingBytes)
            throw HuggingFaceDownloadError::invalidResponse();
        body.append(piece.data(), piece.size());
    };
    // The handler throws once the body would pass maxListingBytes, which aborts the transfer with
    // invalidResponse.
    auto response = hubTransfer([&] { return sharedSession().send(makeRequest(url), collect, stop); });
    if (isRateLimit(response.status))
        throw HuggingFaceDownloadError::rateLimited(response.status, "Rate limited while listing files");
    // An error page is no listing: the failure names the folder and the status, as a refused file does.
    if (!response.isSuccess()) {
        const std::string folder = path.empty() ? remotePath(repo) : remotePath(repo) + "/" + path;
        throw HuggingFaceDownloadError::downloadFailed(folder, httpErrorDescription(response.status));
    }

    const auto entries = parseListing(path, body);
    // Releases the listing text before descending, so deep recursion does not keep every level's
    // body in memory.
    body = std::string();
    for (const auto& entry : entries) {
        if (!selected(entry.item.path, patterns, entry.directory))
            continue;
        if (entry.directory)
            listRepoFiles(repo, entry.item.path, patterns, files, stop);
        else
            files.push_back(entry.item);
    }
}

std::vector<DownloadUtils::ListingEntry> DownloadUtils::parseListing(const std::string& folder, std::string_view body)
{
    if (body.size() > maxListingBytes)
        throw HuggingFaceDownloadError::invalidResponse();
    // The parser's own text means nothing to the person who sees the failure.
    const nlohmann::json listing = nlohmann::json::parse(body, nullptr, false);
    if (listing.is_discarded())
        throw HuggingFaceDownloadError::invalidResponse();
    std::vector<ListingEntry> entries;
    // A well-formed answer that is not an array of objects lists nothing rather than failing.
    if (!listing.is_array() || !std::ranges::all_of(listing, [](const auto& entry) { return entry.is_object(); }))
        return entries;
    for (const auto& entry : listing) {
        auto entryPath = entry.find("path");
        auto entryType = entry.find("type");
        // Entries without a string path and type, or with a type other than file or directory, are
        // skipped.
        if (entryPath == entry.end() || entryType == entry.end() || !entryPath->is_string() || !entryType->is_string())
            continue;
        const auto& itemPath = entryPath->template get_ref<const std::string&>();
        const auto& type = entryType->template get_ref<const std::string&>();
        if (type != "directory" && type != "file")
            continue;
        // The path is joined to the repository folder later: refuse anything that could leave it. An entry of a
        // sub-folder lies below that folder; one that does not (a server answering every folder with the root
        // listing) would have the walk descend into the same folder for ever.
        if (!isSafeRepoPath(itemPath) || (!folder.empty() && !itemPath.starts_with(folder + "/")))
            throw HuggingFaceDownloadError::invalidResponse();
        if (type == "directory") {
            // Each level is one more request and one more frame: a hub's real folders are nowhere near this deep.
            if (componentCount(itemPath) > maxListingDepth)
                throw HuggingFaceDownloadError::invalidResponse();
            entries.push_back({true, {itemPath, std::nullopt, std::nullopt}});
            continue;
        }
        RepoFile file{itemPath, std::nullopt, std::nullopt};
        // Size and digest are recorded only when present with the expected types; matchesListing
        // then checks a file only on what was recorded.
        if (auto size = entry.find("size"); size != entry.end() && size->is_number_unsigned())
            file.size = size->template get<std::uint64_t>();
        if (auto lfs = entry.find("lfs"); lfs != entry.end() && lfs->is_object()) {
            if (auto oid = lfs->find("oid"); oid != lfs->end() && oid->is_string())
                file.sha256 = parlane::platform::asciiLowercased(oid->template get<std::string>());
        }
        entries.push_back({false, std::move(file)});
    }
    return entries;
}

bool DownloadUtils::matchesListing(const std::filesystem::path& body, const RepoFile& listed, std::stop_token stop)
{
    std::error_code error;
    // The size is compared first, so a wrong length fails without hashing; the digest is computed
    // only when the listing gave one, and the hashing receives the stop token.
    const auto size = std::filesystem::file_size(body, error);
    if (error || (listed.size && size != *listed.size))
        return false;
    return !listed.sha256 ||
        parlane::platform::Sha256::hexString(parlane::platform::Sha256::ofFile(body, std::move(stop))) ==
        *listed.sha256;
}

std::map<std::string, MLModel> DownloadUtils::loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                                         const std::filesystem::path& directory,
                                                         MLComputeUnits computeUnits,
                                                         const std::optional<std::string>& variant,
                                                         std::stop_token stop)
{
    SystemInfoReporter::shared().logOnce(logger());
    std::filesystem::create_directories(directory);
    const std::string folder(folderName(repo));
    const auto repoFolder = directory / folder;
    const auto required = ModelNames::getRequiredModelNames(repo, variant);
    // The cache counts as complete only when every required model folder exists; one missing
    // folder triggers a full listing and download.
    bool complete = std::ranges::all_of(required, [&](const std::string& name) {
        return std::filesystem::exists(repoFolder / name);
    });
    if (!complete) {
        logger().info("Models not found in cache at " + repoFolder.string());
        downloadRepo(repo, directory, variant, stop);
    } else {
        logger().info("Found " + folder + " locally, no download needed");
    }

    const MLModelConfiguration configuration{computeUnits, true};
    std::map<std::string, MLModel> models;
    // Requested names are checked separately from the required set: a name that is not a folder
    // holding coremldata.bin fails before any loading.
    for (const auto& name : modelNames) {
        const auto modelPath = repoFolder / name;
        if (!std::filesystem::exists(modelPath))
            throw ModelFileError(ModelFileError::Code::fileNoSuchFile, modelPath, "Model file not found: " + name);
        if (!std::filesystem::is_directory(modelPath))
            throw ModelFileError(ModelFileError::Code::fileReadCorruptFile, modelPath,
                                 "Model path is not a directory: " + name);
        const auto compiledData = modelPath / "coremldata.bin";
        if (!std::filesystem::exists(compiledData)) {
            logger().error("Missing coremldata.bin in " + name);
            throw ModelFileError(ModelFileError::Code::fileReadCorruptFile, compiledData,
                                 "Missing coremldata.bin in model: " + name);
        }
        auto started = std::chrono::steady_clock::now();
        auto model = MLModel::load(modelPath, configuration);
        // Load time is measured for the log line only.
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
        char milliseconds[64];
        std::snprintf(milliseconds, sizeof milliseconds, "%.2f", elapsed.count());
        logger().info("Compiled model " + name + " in " + milliseconds + " ms :: " + SystemInfo::summary());
        models.emplace(name, std::move(model));
    }
    return models;
}

std::map<std::string, MLModel> DownloadUtils::loadModelsWithRecovery(
    Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
    MLComputeUnits computeUnits, const std::optional<std::string>& variant, std::stop_token stop)
{
    return retryOnce(logger(), repo, directory,
                     [&] { return loadModels(repo, modelNames, directory, computeUnits, variant, stop); });
}

std::map<std::string, MLModel> DownloadUtils::retryOnce(const AppLogger& logger, Repo repo,
                                                        const std::filesystem::path& directory,
                                                        const std::function<std::map<std::string, MLModel>()>& load)
{
    // After clearing the repository folder, load runs once more, and a failure on that second
    // attempt propagates unchanged.
    try {
        return load();
    } catch (const CancellationError&) {
        throw;
    } catch (const parlane::platform::UnsupportedModelError&) {
        // Deleting the set and fetching it again would only end in the same error.
        throw;
    } catch (const std::exception& error) {
        logger.warning(std::string("First load failed: ") + error.what());
        logger.info("Deleting cache and re-downloading…");
        std::error_code ignored;
        std::filesystem::remove_all(directory / std::string(folderName(repo)), ignored);
    }
    return load();
}

void DownloadUtils::downloadRepo(Repo repo, const std::filesystem::path& directory,
                                 const std::optional<std::string>& variant, std::stop_token stop)
{
    const std::string folder(folderName(repo));
    logger().info("Downloading " + folder + " from HuggingFace...");
    const auto repoFolder = directory / folder;
    std::filesystem::create_directories(repoFolder);

    const auto required = ModelNames::getRequiredModelNames(repo, variant);
    std::vector<std::string> patterns;
    // Each required model becomes a folder prefix, so the listing descends only into those folders
    // plus the JSON and text files it meets.
    for (const auto& name : required)
        patterns.push_back(name + "/");
    std::vector<RepoFile> files;
    listRepoFiles(repo, "", patterns, files, stop);
    logger().info("Found " + std::to_string(files.size()) + " files to download");

    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = files[i].path;
        const auto destination = repoFolder / path;
        // symlink_status does not follow links, so a dangling link at the destination also counts
        // as present and is skipped.
        if (std::filesystem::exists(std::filesystem::symlink_status(destination)))
            continue;
        std::filesystem::create_directories(destination.parent_path());
        // The repository path is percent-escaped before it goes into the resolve URL; slashes stay
        // as separators.
        std::string url = ModelRegistry::resolveModel(remotePath(repo), escapePath(path));
        // The body lands under a temporary name beside its destination and is renamed into place only after a
        // complete 2xx transfer: a partial file at the final path would pass the presence test for good.
        auto download = hubTransfer(
            [&] { return sharedSession().download(makeRequest(url), destination.parent_path(), {}, stop); });
        int status = download.response.status;
        if (isRateLimit(status))
            throw HuggingFaceDownloadError::rateLimited(status, "Rate limited while downloading " + path);
        if (!download.response.isSuccess())
            throw HuggingFaceDownloadError::downloadFailed(path, httpErrorDescription(status));
        // A body that ended early without a length (or with a wrong one) still arrives as a success: only the
        // listing's size and digest tell a whole file, and a short one would pass the presence test for good.
        if (!matchesListing(download.file.path(), files[i], stop))
            throw HuggingFaceDownloadError::downloadFailed(
                path, std::string(parlane::platform::describe(UrlErrorCode::networkConnectionLost)));
        // Moving only after the checks means a failed file leaves nothing at its final path.
        download.file.moveTo(destination);
        // Progress is logged every tenth file and once at the end.
        if ((i + 1) % 10 == 0 || i + 1 == count)
            logger().info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " files");
    }

    // Even when every listed file arrives, a required model the listing did not contain fails
    // here.
    for (const auto& name : required) {
        if (!std::filesystem::exists(repoFolder / name))
            throw HuggingFaceDownloadError::modelNotFound(name);
    }
    logger().info("Downloaded all required models for " + folder);
}

HttpData DownloadUtils::fetchData(const std::string& url, std::stop_token stop)
{
    // One attempt only; fetchWithRetry adds the retry loop.
    return hubTransfer([&] { return sharedSession().data(makeRequest(url), stop); });
}

HttpData DownloadUtils::fetchWithRetry(const std::string& url, const std::string& description, int maxAttempts,
                                       double baseDelay, Sleeper& sleeper, std::stop_token stop)
{
    // The request, with its token header, is built once and reused for every attempt.
    const HttpRequest request = makeRequest(url);
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        std::string reason;
        try {
            HttpData answer = hubTransfer([&] { return sharedSession().data(request, stop); });
            int status = answer.response.status;
            if (answer.response.isSuccess())
                return answer;
            if (isRateLimit(status))
                throw HuggingFaceDownloadError::rateLimited(status, "HTTP " + std::to_string(status));
            // A non-success status that is not rate limiting is also retried, as invalidResponse.
            throw HuggingFaceDownloadError::invalidResponse();
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            failure = std::current_exception();
            reason = error.what();
        }
        // The last attempt's exception is rethrown as it was, without a pause; with maxAttempts of
        // 1 or less the first failure ends the call.
        if (attempt >= maxAttempts)
            std::rethrow_exception(failure);
        // Doubling delay: a base of 1 s gives pauses of 1, 2 and 4 s after attempts 1, 2 and 3.
        double delay = baseDelay * std::pow(2.0, attempt - 1);
        logger().warning("Download attempt " + std::to_string(attempt) + " for " + description + " failed: " + reason +
                         ". Retrying in " + fmt::format("{:.1f}", delay) + "s.");
        sleeper.sleep(backOff(delay), stop);
    }
}

} // namespace murmurik

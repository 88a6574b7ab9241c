#pragma once
// The package's client of the model hub: one shared http session, hub requests, repository listings and
// downloads into a local model directory. Every call blocks; each takes a cancel token and throws
// CancellationError when it is triggered.

#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/common/Repo.h"
#include "speech/common/Sleeper.h"
#include "speech/recognizer/HuggingFaceDownloadError.h"

#include "platform/base/SharedInstance.h"
#include "platform/http/HttpSession.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace murmurik {

// The http session every hub transfer of the package goes through, with the proxies of
// ModelRegistry::configuredProxies() read once when it is made. The program's main makes it before the worker pool,
// so that a transfer still on a worker ends before it goes; while it lives it is the package's (one made inside
// another stands in until it goes).
class HubSession {
public:
    HubSession();
    HubSession(const HubSession&) = delete;
    HubSession& operator=(const HubSession&) = delete;

    parlane::platform::HttpSession& http() { return http_; }

private:
    parlane::platform::HttpSession http_;
    parlane::platform::SharedInstance<HubSession>::Scope living_;
};

class DownloadUtils {
public:
    struct DownloadConfig {
        double timeout = 1800; // seconds
    };

    // A file of a repository listing, with what the listing tells of its content.
    struct RepoFile {
        std::string path;
        std::optional<std::uint64_t> size; // "size"
        std::optional<std::string> sha256; // "lfs" "oid", for large files
        friend bool operator==(const RepoFile&, const RepoFile&) = default;
    };

    // A listing deeper than this many folders, or one folder's answer larger than this, is refused.
    static constexpr std::size_t maxListingDepth = 32;
    static constexpr std::size_t maxListingBytes = 16 * 1024 * 1024;

    static const AppLogger& logger();
    // The living HubSession's; a logic error while none is made.
    static parlane::platform::HttpSession& sharedSession();

    // A hub request: the configured time-out and, when a token is set, "Authorization: Bearer <token>"
    // (sent only to the hub's own origin, never after a redirect elsewhere).
    static parlane::platform::HttpRequest makeRequest(const std::string& url);
    // HF_TOKEN, else HUGGING_FACE_HUB_TOKEN, else HUGGINGFACEHUB_API_TOKEN; a present empty one counts.
    static std::optional<std::string> accessToken();

    // One pass: fetch the repository when a required model is missing, check each named model folder on disk
    // (ModelFileError) and load it with the compute units. Returns the models by file name.
    static std::map<std::string, MLModel> loadModels(Repo repo, const std::vector<std::string>& modelNames,
                                                     const std::filesystem::path& directory,
                                                     MLComputeUnits computeUnits,
                                                     const std::optional<std::string>& variant = std::nullopt,
                                                     std::stop_token stop = {});
    // The same; a first failure deletes the repository folder and runs one more pass, whose outcome is final.
    // A cancellation is not a failure: it ends the call at once and deletes nothing.
    static std::map<std::string, MLModel> loadModelsWithRecovery(
        Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
        MLComputeUnits computeUnits, const std::optional<std::string>& variant = std::nullopt,
        std::stop_token stop = {});

    // Runs `load`; when it fails (a cancellation is not a failure) logs the two recovery lines through `logger`,
    // deletes directory/<folder of repo> and runs `load` once more, whose outcome is final.
    static std::map<std::string, MLModel> retryOnce(const AppLogger& logger, Repo repo,
                                                    const std::filesystem::path& directory,
                                                    const std::function<std::map<std::string, MLModel>()>& load);

    // Fetches what the repository's required set needs into directory/<folder name>.
    static void downloadRepo(Repo repo, const std::filesystem::path& directory,
                             const std::optional<std::string>& variant = std::nullopt, std::stop_token stop = {});
    // One entry of a folder's listing.
    struct ListingEntry {
        bool directory = false;
        RepoFile item; // for a folder, only its path
    };
    // The entries of one folder's listing answer, in order. A body that is no array of objects lists nothing;
    // entries without a string "path" and "type", or of another type, are left out. Throws invalidResponse for
    // a body that is not JSON or over the size bound, a path that leaves the folder, or a folder deeper than the
    // depth bound.
    static std::vector<ListingEntry> parseListing(const std::string& folder, std::string_view body);
    // Appends the files to fetch below `path` (depth-first, in listing order) to `files`. A listing answered
    // with an error status fails as downloadFailed of the folder with that status.
    static void listRepoFiles(Repo repo, const std::string& path, const std::vector<std::string>& patterns,
                              std::vector<RepoFile>& files, std::stop_token stop = {});
    // Whether a downloaded body is the listed file: its byte count and digest match those the listing gave.
    static bool matchesListing(const std::filesystem::path& body, const RepoFile& listed, std::stop_token stop = {});

    // One hub request; the response comes back whatever its status.
    static parlane::platform::HttpData fetchData(const std::string& url, std::stop_token stop = {});
    // The same request retried with back-off baseDelay × 2^(attempt − 1) seconds, waited on `sleeper`, while it
    // fails.
    static parlane::platform::HttpData fetchWithRetry(const std::string& url, const std::string& description,
                                                      int maxAttempts, double baseDelay, Sleeper& sleeper,
                                                      std::stop_token stop = {});

    // Listing paths are outside input: a relative path of plain components, no backslash, no NUL.
    static bool isSafeRepoPath(std::string_view path);
};

} // namespace murmurik

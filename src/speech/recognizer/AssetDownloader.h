#pragma once
// Fetches one remote file to a fixed place on disk (optionally kept as a cache), or one resource into memory.
// Shares nothing with the model-hub client: the caller gives the session and the logger.

#include "speech/common/AppLogger.h"

#include "platform/http/HttpSession.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <variant>

namespace murmurik {

class AssetDownloader {
public:
    // The whole body in memory; the handler writes it to the destination.
    struct DataMode {
        std::function<void(const std::string& body, const std::filesystem::path& destination)> handler;
    };
    // The body in a temporary file; the handler moves or copies it to the destination.
    struct FileMode {
        std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)> handler;
    };
    using TransferMode = std::variant<DataMode, FileMode>;

    // Writes the body to the destination atomically.
    static TransferMode data();
    // Renames the temporary file over the destination in one step, so a failed move keeps the old file.
    static TransferMode file();

    struct Descriptor {
        std::string description;
        std::string remoteURL;
        std::filesystem::path destinationURL;
        bool skipIfExists = false;
        TransferMode transferMode = file();
    };

    class Error : public std::runtime_error {
    public:
        static Error invalidResponse(std::string description, int statusCode);
        const std::string& description() const { return description_; }
        int statusCode() const { return statusCode_; }

    private:
        Error(std::string description, int statusCode);
        std::string description_;
        int statusCode_;
    };

    // Makes sure the asset is at its destination and returns that path. A remote that is not http or https is
    // answered as status -1 without a request.
    static std::filesystem::path fetch(const Descriptor& descriptor, parlane::platform::HttpSession& session,
                                       const AppLogger& logger, std::stop_token stop = {});
    static std::string fetchData(const std::string& url, const std::string& description,
                                 parlane::platform::HttpSession& session, const AppLogger& logger,
                                 std::stop_token stop = {});
};

} // namespace murmurik

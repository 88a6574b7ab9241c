/*
 * Fetches one remote asset over an HttpSession, either into a file at a descriptor's destination
 * or as a returned body. fetch chooses the transfer by the descriptor's mode. A data transfer
 * hands the whole body to a handler that writes it atomically. A file transfer downloads into the
 * destination's folder and hands the temporary path to a handler that renames it into place. Both
 * paths refuse a non-web address or a non-success status with AssetDownloader::Error.
 */
#include "speech/recognizer/AssetDownloader.h"

#include "speech/recognizer/CancellableTransfer.h"

#include "platform/files/FileOps.h"
#include "platform/http/UrlPolicy.h"

namespace murmurik {

using parlane::platform::HttpError;
using parlane::platform::HttpRequest;
using parlane::platform::UrlErrorCode;
using parlane::platform::UrlPolicy;

namespace {

// Only web addresses get a request; anything else has no HTTP response at all.
void requireWebAddress(const std::string& url, const std::string& description)
{
    // The status -1 marks a refusal made before any request is sent.
    auto parts = UrlPolicy::parse(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        throw AssetDownloader::Error::invalidResponse(description, -1);
}

} // namespace

// The message names the status and the asset: status 404 for "vocabulary" gives "Unexpected
// response (status 404) while downloading vocabulary".
AssetDownloader::Error::Error(std::string description, int statusCode)
    : std::runtime_error("Unexpected response (status " + std::to_string(statusCode) + ") while downloading " +
                         description),
      description_(std::move(description)), statusCode_(statusCode)
{
}

AssetDownloader::Error AssetDownloader::Error::invalidResponse(std::string description, int statusCode)
{
    return Error(std::move(description), statusCode);
}

AssetDownloader::TransferMode AssetDownloader::data()
{
    return DataMode{[](const std::string& body, const std::filesystem::path& destination) {
        parlane::platform::writeFileAtomically(destination, body);
    }};
}

AssetDownloader::TransferMode AssetDownloader::file()
{
    return FileMode{[](const std::filesystem::path& temporary, const std::filesystem::path& destination) {
        // std::filesystem::rename throws filesystem_error when the move fails, and fetch lets that
        // exception out.
        std::filesystem::rename(temporary, destination);
    }};
}

std::filesystem::path AssetDownloader::fetch(const Descriptor& descriptor, parlane::platform::HttpSession& session,
                                             const AppLogger& logger, std::stop_token stop)
{
    const auto& destination = descriptor.destinationURL;
    // With skipIfExists, an existing destination is returned without checking the address or
    // contacting the server.
    if (descriptor.skipIfExists && std::filesystem::exists(destination))
        return destination;
    // The folder must exist before either handler writes or renames into it.
    std::filesystem::create_directories(destination.parent_path());
    logger.info("Downloading " + descriptor.description + "…");
    requireWebAddress(descriptor.remoteURL, descriptor.description);

    // Any non-success status throws before a handler runs, so the destination is written only for
    // a successful answer.
    auto refuse = [&](const parlane::platform::HttpResponse& response) {
        if (!response.isSuccess())
            throw Error::invalidResponse(descriptor.description, response.status);
    };
    if (auto* mode = std::get_if<DataMode>(&descriptor.transferMode)) {
        auto answer = cancellable([&] { return session.data(HttpRequest(descriptor.remoteURL), stop); });
        refuse(answer.response);
        mode->handler(answer.body, destination);
    } else {
        auto download = cancellable(
            [&] { return session.download(HttpRequest(descriptor.remoteURL), destination.parent_path(), {}, stop); });
        refuse(download.response);
        std::get<FileMode>(descriptor.transferMode).handler(download.file.path(), destination);
        // Whatever the handler left of the temporary file goes away with `download`.
    }
    logger.info("Cached " + descriptor.description + " at " + destination.string());
    return destination;
}

std::string AssetDownloader::fetchData(const std::string& url, const std::string& description,
                                       parlane::platform::HttpSession& session, const AppLogger& logger,
                                       std::stop_token stop)
{
    // Unlike fetch, fetchData writes nothing and has no skip rule; it returns the body of a
    // successful answer and throws on any other.
    logger.debug("Fetching " + description + " from " + url);
    requireWebAddress(url, description);
    auto answer = cancellable([&] { return session.data(HttpRequest(url), stop); });
    if (!answer.response.isSuccess())
        throw Error::invalidResponse(description, answer.response.status);
    return answer.body;
}

} // namespace murmurik

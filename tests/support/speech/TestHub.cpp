/*
 * Serves a fake model hub and a mirror over two loopback HTTP servers, answering folder listings
 * and file downloads from a directory tree under root. Tests steer the responses through per-path
 * switches kept under one mutex: forced statuses, canned listing bodies, redirects to the mirror,
 * files cut at their half, spoiled bodies, and files held at their half until release. Each
 * request first runs the optional hook, then is matched against the listing pattern and then the
 * resolve pattern; anything else gets 404.
 */
#include "support/speech/TestHub.h"

#include "platform/crypto/Sha256.h"
#include "platform/files/FileOps.h"
#include "support/WaitLimit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace parlane::testing {
namespace {

constexpr std::string_view apiPrefix = "/api/models/";
constexpr std::string_view treeMarker = "/tree/main";
constexpr std::string_view resolveMarker = "/resolve/main/";
// Upper bound for a single read in the download content provider.
constexpr std::size_t pieceBytes = 256 * 1024;

bool escapes(const std::string& path)
{
    // Rejects any ".." substring or backslash, which also refuses names that merely contain two
    // dots in a row.
    return path.find("..") != std::string::npos || path.find('\\') != std::string::npos;
}

// "/a/b/tree/main/x" → repo "a/b", rest "x"
bool split(const std::string& path, std::string_view marker, std::string& repo, std::string& rest)
{
    // Splits at the first occurrence of the marker; everything before it is the repo.
    auto at = path.find(marker);
    if (at == std::string::npos)
        return false;
    repo = path.substr(0, at);
    rest = path.substr(at + marker.size());
    return true;
}

} // namespace

TestHub::TestHub()
{
    route(hub_);
    route(mirror_);
    hub_.start();
    mirror_.start();
}

TestHub::~TestHub()
{
    // Releasing first wakes any download held in serveFile, so its provider returns before the
    // servers stop.
    release();
    hub_.stop();
    mirror_.stop();
}

void TestHub::route(LoopbackServer& server)
{
    // The flag picks the mirror's log for the hook and turns off redirects on the mirror, so a
    // redirected file cannot bounce back.
    bool isMirror = &server == &mirror_;
    server.server().Get(".*", [this, isMirror](const httplib::Request& request, httplib::Response& response) {
        answer(request, response, isMirror);
    });
}

void TestHub::answer(const httplib::Request& request, httplib::Response& response, bool isMirror)
{
    // The hook is copied under the lock and called without it, so a hook may call the setters,
    // which take the same mutex.
    std::function<void(const RecordedRequest&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
    }
    if (hook) {
        // Passes the server's most recently recorded request, and skips the hook when nothing is
        // recorded yet.
        auto log = isMirror ? mirror_.requests() : hub_.requests();
        if (!log.empty())
            hook(log.back());
    }
    std::string repo, rest;
    std::filesystem::path root = this->root();
    // Example: "/api/models/a/b/tree/main/sub" gives repo "a/b" and rest "/sub", so the folder is
    // "sub"; a path ending in "/tree/main" lists the repo root.
    if (request.path.starts_with(apiPrefix) && split(request.path.substr(apiPrefix.size()), treeMarker, repo, rest)) {
        // A rest such as "line" from "/tree/mainline" names some other branch, which is not
        // served.
        if (!rest.empty() && rest.front() != '/')
            return void(response.status = 404);
        std::string folder = rest.empty() ? "" : rest.substr(1);
        if (escapes(repo) || escapes(folder))
            return void(response.status = 400);
        std::lock_guard lock(mutex_);
        // Overrides are keyed by folder alone, so they apply to that folder in every repo, and a
        // forced status takes precedence over a canned body.
        if (auto status = listingStatus_.find(folder); status != listingStatus_.end())
            return void(response.status = status->second);
        if (auto body = listingBody_.find(folder); body != listingBody_.end())
            return response.set_content(body->second, "application/json");
        return serveListing(root / repo, folder, response);
    }
    // The leading slash is dropped, so "/a/b/resolve/main/x/y" gives repo "a/b" and rest "x/y". An
    // escaping path fails this test and falls through to 404.
    if (split(request.path.substr(1), resolveMarker, repo, rest) && !escapes(repo) && !escapes(rest)) {
        {
            std::lock_guard lock(mutex_);
            if (auto status = fileStatus_.find(rest); status != fileStatus_.end())
                return void(response.status = status->second);
            // Only the hub redirects; the mirror serves the same root, so a redirected file still
            // downloads from there.
            if (!isMirror && redirected_.count(rest))
                return response.set_redirect(mirror_.url(request.target), 302);
        }
        return serveFile(root / repo / rest, rest, response);
    }
    response.status = 404;
}

void TestHub::serveListing(const std::filesystem::path& repo, const std::string& folder, httplib::Response& response)
{
    auto where = folder.empty() ? repo : repo / folder;
    std::error_code error;
    if (!std::filesystem::is_directory(where, error)) {
        response.status = 404;
        response.set_content(R"({"error":"Entry not found"})", "application/json");
        return;
    }
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator(where))
        entries.push_back(entry);
    // Sorting by file name makes the listing independent of directory iteration order.
    std::ranges::sort(entries, {}, [](const auto& entry) { return entry.path().filename().string(); });
    auto listing = nlohmann::json::array();
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        std::string path = folder.empty() ? name : folder + "/" + name;
        bool directory = entry.is_directory();
        nlohmann::json item = {{"type", directory ? "directory" : "file"},
                               {"path", path},
                               {"size", directory ? 0 : entry.file_size()}};
        // Only ".bin" files get an "lfs" entry, whose oid is the file's SHA-256 in hex.
        if (!directory && name.ends_with(".bin"))
            item["lfs"] = {{"oid", platform::Sha256::hexString(platform::Sha256::ofFile(entry.path()))},
                           {"size", entry.file_size()}};
        listing.push_back(std::move(item));
    }
    response.set_content(listing.dump(), "application/json");
}

void TestHub::serveFile(const std::filesystem::path& file, const std::string& path, httplib::Response& response)
{
    std::error_code error;
    // A missing or non-regular file gets 404 before any switch is looked at.
    auto size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file)) {
        response.status = 404;
        return;
    }
    // The switches are copied under the lock, and the content provider keeps its own copies of cut
    // and held.
    bool cut, held;
    std::optional<Spoil> spoil;
    {
        std::lock_guard lock(mutex_);
        cut = cut_.count(path) != 0;
        held = held_.count(path) != 0;
        if (auto found = spoiled_.find(path); found != spoiled_.end())
            spoil = found->second;
    }
    // A spoiled file is read whole and served from memory, so cut and held do not apply to it.
    if (spoil) {
        std::string body = platform::readFile(file).value_or("");
        switch (*spoil) {
        // Example: a 10-byte file is sent as its first 5 bytes, and an 11-byte file also as 5.
        case Spoil::shortened: return response.set_content(body.substr(0, body.size() / 2), "application/octet-stream");
        case Spoil::altered:
            // Flipping the lowest bit of the first byte keeps the length but changes the content.
            if (!body.empty())
                body[0] = static_cast<char>(body[0] ^ 1);
            return response.set_content(body, "application/octet-stream");
        case Spoil::negativeLength:
            // Sends the header alongside chunked content: the provider writes all bytes from the
            // offset in one call, then ends the stream on the next call.
            response.set_header("Content-Length", "-1");
            return response.set_chunked_content_provider("application/octet-stream",
                                                         [body](size_t offset, httplib::DataSink& sink) {
                                                             if (offset < body.size())
                                                                 sink.write(body.data() + offset, body.size() - offset);
                                                             else
                                                                 sink.done();
                                                             return true;
                                                         });
        }
    }
    // The descriptor is shared by the provider and the releaser, and the releaser closes it once
    // the response ends.
    auto fd = std::make_shared<int>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // Read piece by piece, so a large file never sits in memory.
    response.set_content_provider(
        size, "application/octet-stream",
        [this, fd, size, cut, held](size_t offset, size_t length, httplib::DataSink& sink) {
            // For cut and held files, only the bytes before half go out first; for a 1,000-byte
            // file, half is 500.
            size_t half = size / 2;
            // At half, a cut file aborts the response. A held file sets holding_, wakes
            // waitUntilHeld and waits up to waitLimit for release.
            if ((cut || held) && offset >= half) {
                if (cut)
                    return false;
                std::unique_lock lock(mutex_);
                holding_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, waitLimit, [&] { return released_; });
                // If waitLimit passes without a release, the response is aborted.
                if (!released_)
                    return false;
            }
            // Before half, a read stops at the half mark, so the next call starts exactly at half:
            // at offset 300 of a 1,000-byte file, at most 200 bytes are read.
            size_t limit = (cut || held) && offset < half ? half - offset : length;
            std::vector<char> piece(std::min({pieceBytes, length, limit}));
            ssize_t count = ::pread(*fd, piece.data(), piece.size(), static_cast<off_t>(offset));
            // A read error or end of file ends the response.
            if (count <= 0)
                return false;
            return sink.write(piece.data(), static_cast<size_t>(count));
        },
        [fd](bool) { ::close(*fd); });
}

void TestHub::setRoot(const std::filesystem::path& root)
{
    std::lock_guard lock(mutex_);
    root_ = root;
}

std::filesystem::path TestHub::root() const
{
    std::lock_guard lock(mutex_);
    return root_;
}

void TestHub::setFileStatus(const std::string& path, int status)
{
    std::lock_guard lock(mutex_);
    fileStatus_[path] = status;
}

void TestHub::setListingStatus(const std::string& folder, int status)
{
    std::lock_guard lock(mutex_);
    listingStatus_[folder] = status;
}

void TestHub::setListingBody(const std::string& folder, std::string body)
{
    std::lock_guard lock(mutex_);
    listingBody_[folder] = std::move(body);
}

void TestHub::redirectToMirror(const std::string& path)
{
    std::lock_guard lock(mutex_);
    redirected_[path] = true;
}

void TestHub::cutMidFile(const std::string& path)
{
    std::lock_guard lock(mutex_);
    cut_[path] = true;
}

void TestHub::spoilFile(const std::string& path, Spoil spoil)
{
    std::lock_guard lock(mutex_);
    spoiled_[path] = spoil;
}

void TestHub::holdFile(const std::string& path)
{
    std::lock_guard lock(mutex_);
    held_[path] = true;
    // Arming a hold resets both flags, so a release made before this call does not let the new
    // hold pass, and an earlier holding_ does not satisfy waitUntilHeld.
    holding_ = false;
    released_ = false;
}

bool TestHub::waitUntilHeld()
{
    std::unique_lock lock(mutex_);
    // Returns false if no held download reaches its half within waitLimit.
    return changed_.wait_for(lock, waitLimit, [&] { return holding_; });
}

void TestHub::release()
{
    std::lock_guard lock(mutex_);
    // released_ stays true until the next holdFile, so every held download that reaches its half
    // afterwards goes on without waiting.
    released_ = true;
    changed_.notify_all();
}

void TestHub::clearSwitches()
{
    // Clears the per-path switches only; root, the hook, the hold flags and the recorded requests
    // stay as they are.
    std::lock_guard lock(mutex_);
    fileStatus_.clear();
    listingStatus_.clear();
    listingBody_.clear();
    redirected_.clear();
    cut_.clear();
    spoiled_.clear();
    held_.clear();
}

void TestHub::onRequest(std::function<void(const RecordedRequest&)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<RecordedRequest> TestHub::requests() const
{
    // Hub requests come first and mirror requests after them, not interleaved by time.
    auto all = hub_.requests();
    auto mirrored = mirror_.requests();
    all.insert(all.end(), mirrored.begin(), mirrored.end());
    return all;
}

void TestHub::clearRequests()
{
    hub_.clearRequests();
    mirror_.clearRequests();
}

} // namespace parlane::testing

#pragma once

#include "support/LoopbackServer.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

// A loopback model hub. Repositories are folders "<owner>/<name>" below root(); the hub answers
//   GET /api/models/<owner>/<name>/tree/main[/<folder>]   a JSON array of {"type", "path", "size"} in name order;
//                                                         files ending in ".bin" also carry {"lfs": {"oid", "size"}}
//   GET /<owner>/<name>/resolve/main/<path>               the file (Range supported)
// A mirror on 127.0.0.2 serves the same content, for redirects to another host. Point the speech package at
// baseURL() through "REGISTRY_URL". Switches are keyed by the path inside the repository ("" is the root
// listing) and apply to every repository.
class TestHub {
public:
    TestHub();
    ~TestHub();

    std::string baseURL() const { return hub_.url(); }
    std::string mirrorURL() const { return mirror_.url(); }

    void setRoot(const std::filesystem::path& root);
    std::filesystem::path root() const;

    // Answers requests for this file (or, with listing, this folder's listing) with `status`.
    void setFileStatus(const std::string& path, int status);
    void setListingStatus(const std::string& folder, int status);
    // Serves this raw body as the listing of `folder` instead of the folder's real content.
    void setListingBody(const std::string& folder, std::string body);
    // Sends this file's request to the mirror (302).
    void redirectToMirror(const std::string& path);
    // Sends half of this file, then drops the connection.
    void cutMidFile(const std::string& path);
    // Faults of a body that still ends as a complete transfer.
    enum class Spoil {
        shortened,      // the first half, announced as the whole length
        altered,        // the full length with its first byte changed
        negativeLength, // the file with "Content-Length: -1"
    };
    void spoilFile(const std::string& path, Spoil spoil);
    // Sends half of this file, then waits until release().
    void holdFile(const std::string& path);
    bool waitUntilHeld();
    void release();
    void clearSwitches();

    // Called before each request is answered (on a server thread).
    void onRequest(std::function<void(const RecordedRequest&)> hook);

    // Every request of the hub and then of the mirror; `host` tells which.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> hubRequests() const { return hub_.requests(); }
    std::vector<RecordedRequest> mirrorRequests() const { return mirror_.requests(); }
    void clearRequests();

private:
    void route(LoopbackServer& server);
    void answer(const httplib::Request& request, httplib::Response& response, bool isMirror);
    void serveListing(const std::filesystem::path& repo, const std::string& folder, httplib::Response& response);
    void serveFile(const std::filesystem::path& file, const std::string& path, httplib::Response& response);

    LoopbackServer hub_;
    LoopbackServer mirror_{"127.0.0.2"};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::filesystem::path root_;
    std::map<std::string, int> fileStatus_;
    std::map<std::string, int> listingStatus_;
    std::map<std::string, std::string> listingBody_;
    std::map<std::string, bool> redirected_;
    std::map<std::string, bool> cut_;
    std::map<std::string, Spoil> spoiled_;
    std::map<std::string, bool> held_;
    bool holding_ = false;
    bool released_ = false;
    std::function<void(const RecordedRequest&)> hook_;
};

} // namespace parlane::testing

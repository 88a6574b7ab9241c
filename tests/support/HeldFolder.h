#pragma once
// A folder on a file system of the test's own (FUSE, served by a thread of the fixture) that answers only once let:
// while held, every look into it waits, as a hung network or FUSE home folder does; released, it serves the files it
// was given, read-only. Mounting needs root (a container's root may mount it, as SmallDisk's tmpfs). At its end the
// connection is cut: whatever still waits on the folder gets an error and goes on.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace parlane::testing {

class HeldFolder {
public:
    // `files`: the contents of each file by its path below the folder; the folders between are made up. A read of
    // one of `unreadable` fails (EIO), as on a failing disk or a network folder that lost its server.
    HeldFolder(const std::filesystem::path& folder, std::map<std::string, std::string> files,
               const std::set<std::string>& unreadable = {});
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Why no file system could be mounted (for GTEST_SKIP); empty when it is mounted.
    const std::string& unavailable() const { return reason_; }

    // Waits until a look into the folder is held, at most the suite's wait limit; whether one is.
    bool waitUntilHeld();
    // Answers what is held and everything after.
    void release();

    struct Server;

private:
    std::filesystem::path folder_;
    std::string reason_;
    Server* server_ = nullptr;
    std::thread thread_;
};

} // namespace parlane::testing

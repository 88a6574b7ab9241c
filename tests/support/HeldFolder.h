#pragma once
// A folder on a file system of the test's own (FUSE, served by a thread of the fixture) that answers only once let:
// while held, every look into it waits, as a hung network or FUSE home folder does; released, it serves the files it
// was given, read-only, to every user. Mounting needs root (a container's root may mount it, as SmallDisk's tmpfs). At
// its end the connection is cut: whatever still waits on the folder gets an error and goes on.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace parlane::testing {

class HeldFolder {
public:
    // What waits while the folder is held: every look into it, or only the flush of a file being closed, which is never
    // answered (a process that closes such a file, or ends holding it, waits until the folder's end; one that ends
    // waits with its other files already closed).
    enum class Holding { everything, closes };

    // `files`: the contents of each file by its path below the folder; the folders between are made up. A read of
    // one of `unreadable` fails (EIO), as on a failing disk or a network folder that lost its server.
    HeldFolder(const std::filesystem::path& folder, std::map<std::string, std::string> files,
               const std::set<std::string>& unreadable = {}, Holding holding = Holding::everything);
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

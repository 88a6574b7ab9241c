#pragma once
// A 1 MiB file system mounted over a folder for one test (root in a container may mount a tmpfs), so that a test
// can run out of room for real; fill() takes its last free byte and makeRoom() gives the room back.

#include <filesystem>
#include <string>

namespace parlane::testing {

class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why no file system could be mounted (for GTEST_SKIP); empty when it is mounted.
    const std::string& unavailable() const { return reason_; }

    void fill();
    void makeRoom();

private:
    std::filesystem::path folder_;
    std::string reason_;
};

} // namespace parlane::testing

#pragma once
// The processors' worth of time the process's control groups allow it (a systemd slice's CPUQuota=, a container
// given two CPUs), whatever number of processors it sees idle.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

// Where the process's control groups are read: the file that names them and the folder their hierarchies are
// mounted under (a test gives folders of its own).
struct CgroupFolders {
    std::filesystem::path membership = "/proc/self/cgroup";
    std::filesystem::path root = "/sys/fs/cgroup";
};

// One line of the membership file, "hierarchy-ID:controllers:path": cgroup v2's names no controllers ("0::/path"),
// v1's name theirs ("4:cpu,cpuacct:/path").
struct CgroupMembership {
    std::string controllers;
    std::filesystem::path path; // absolute within its hierarchy
    // A v1 hierarchy that holds the cpu controller.
    bool holdsCpu() const;
};
// The well-formed lines of the file; none when it cannot be read.
std::vector<CgroupMembership> readCgroupMembership(const std::filesystem::path& file);

// The smallest quota ÷ period, rounded up, of the process's cgroup and every cgroup above it: cgroup v2's cpu.max,
// v1's cpu.cfs_quota_us over cpu.cfs_period_us. None where no quota is set or none can be read.
std::optional<int> cpuQuotaProcessors(const CgroupFolders& folders = {});

} // namespace parlane

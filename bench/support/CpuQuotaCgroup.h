#pragma once
// A CPU quota of a few processors' time on this whole process while the object lives, as a systemd slice's
// CPUQuota= or a container's CPU limit gives: a cgroup of its own at the root of the hierarchy that holds the cpu
// controller (v1's cpu.cfs_quota_us, or v2's cpu.max), the process moved into it and back into its own when the
// object goes. Where cgroups cannot be written (no root, a read-only mount, no cpu controller) nothing changes and
// failure() says why.

#include "polish/CpuQuota.h"

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace parlane::bench {

class CpuQuotaCgroup {
public:
    explicit CpuQuotaCgroup(int processors)
    {
        if (!findHierarchy()) {
            failure_ = "no cpu controller found in /proc/self/cgroup";
            return;
        }
        made_ = root_ / fmt::format("parlane-bench-quota-{}", ::getpid());
        std::error_code error;
        if (!std::filesystem::create_directory(made_, error)) {
            failure_ = fmt::format("cannot make {}: {}", made_.string(), error ? error.message() : "it exists");
            made_.clear();
            return;
        }
        const bool written = v1_ ? write(made_ / "cpu.cfs_quota_us", std::to_string(processors * 100000)) &&
                write(made_ / "cpu.cfs_period_us", "100000")
                                 : write(made_ / "cpu.max", fmt::format("{} 100000", processors * 100000));
        if (!written || !write(made_ / "cgroup.procs", std::to_string(::getpid()))) {
            failure_ = fmt::format("cannot set a quota on {} or move this process into it", made_.string());
            std::filesystem::remove(made_, error);
            made_.clear();
            return;
        }
        moved_ = true;
    }
    ~CpuQuotaCgroup()
    {
        if (moved_)
            write(previous_ / "cgroup.procs", std::to_string(::getpid()));
        std::error_code ignored;
        if (!made_.empty())
            std::filesystem::remove(made_, ignored);
    }
    CpuQuotaCgroup(const CpuQuotaCgroup&) = delete;
    CpuQuotaCgroup& operator=(const CpuQuotaCgroup&) = delete;

    // Empty once the process runs under the quota.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& cgroup() const { return made_; }

private:
    static bool write(const std::filesystem::path& file, const std::string& text)
    {
        std::ofstream out(file);
        out << text << std::flush;
        return bool(out);
    }

    // The hierarchy of the cpu controller and the process's cgroup in it: a v1 line naming "cpu", else v2's line
    // where the unified root offers the controller.
    bool findHierarchy()
    {
        std::filesystem::path v2Path;
        for (const CgroupMembership& membership : readCgroupMembership("/proc/self/cgroup")) {
            if (membership.controllers.empty())
                v2Path = membership.path;
            if (!membership.holdsCpu())
                continue;
            for (const std::string& name : {membership.controllers, std::string("cpu")})
                if (std::filesystem::exists("/sys/fs/cgroup/" + name + "/cpu.cfs_quota_us")) {
                    root_ = "/sys/fs/cgroup/" + name;
                    previous_ = root_ / membership.path.relative_path();
                    v1_ = true;
                    return true;
                }
        }
        std::ifstream controllers("/sys/fs/cgroup/cgroup.controllers");
        std::string offered;
        std::getline(controllers, offered);
        if (v2Path.empty() || (" " + offered + " ").find(" cpu ") == std::string::npos)
            return false;
        root_ = "/sys/fs/cgroup";
        previous_ = root_ / v2Path.relative_path();
        write(root_ / "cgroup.subtree_control", "+cpu");
        return true;
    }

    std::filesystem::path root_;
    std::filesystem::path previous_;
    std::filesystem::path made_;
    bool v1_ = false;
    bool moved_ = false;
    std::string failure_;
};

} // namespace parlane::bench

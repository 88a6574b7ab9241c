/*
 * Table-driven check of cpuQuotaProcessors. Each case writes a membership file and files below a
 * cgroup root into a fresh temporary folder, then compares the processor count returned with the
 * expected one. The cases cover cgroup v2 cpu.max files and v1 cfs quota and period files, quotas
 * on the process's own cgroup and on its ancestors, and inputs that yield no count at all.
 */
#include "polish/CpuQuota.h"
#include "support/FileFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using parlane::testing::writeFile;

// The process's cgroups, given as the lines of its membership file and the files below the cgroup root.
TEST(CpuQuota, TheSmallestQuotaOfTheProcesssCgroupsAndTheirAncestorsRoundedUp)
{
    // processors is empty where no usable quota is found; otherwise it is quota over period
    // rounded up and taken as the smallest along the path. For example, 150000/100000 = 1.5 gives
    // 2, 50000/100000 = 0.5 gives 1, and 250000/100000 = 2.5 gives 3.
    struct Case {
        const char* what;
        std::string membership;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<int> processors;
    };
    // In the joint-hierarchy case the memory hierarchy's files quote one processor, yet four is
    // expected, so only the hierarchy on the cpu controller's line is read.
    const std::vector<Case> cases{
        {"v2, a quota of two processors on the process's own cgroup",
         "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/cpu.max", "200000 100000\n"}, {"user.slice/cpu.max", "max 100000\n"}},
         2},
        {"v2, a slice above it quotes one and a half, rounded up",
         "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/cpu.max", "max 100000\n"}, {"user.slice/cpu.max", "150000 100000\n"}},
         2},
        {"v2, the smallest on the way up",
         "0::/system.slice/parlane.service\n",
         {{"system.slice/parlane.service/cpu.max", "50000 100000\n"}, {"system.slice/cpu.max", "400000 100000\n"}},
         1},
        {"v2, no quota anywhere", "0::/user.slice\n", {{"user.slice/cpu.max", "max 100000\n"}}, std::nullopt},
        {"v1, the joint cpu,cpuacct hierarchy",
         "9:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n",
         {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n"},
          {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"},
          {"memory/docker/abc/cpu.cfs_quota_us", "100000\n"},
          {"memory/docker/abc/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1, cpu mounted alone beside v2's unified hierarchy",
         "1:cpu:/limited\n0::/\n",
         {{"cpu/limited/cpu.cfs_quota_us", "250000\n"}, {"cpu/limited/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, a container that sees its own cgroup as the hierarchy's root",
         "4:cpu,cpuacct:/docker/abc\n",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "200000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, no quota (-1)",
         "1:cpu:/\n",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"files that hold no quota",
         "0::/a\n",
         {{"a/cpu.max", "lots 100000\n"}, {"cpu.max", "100000 0\n"}},
         std::nullopt},
        {"no membership file", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const parlane::testing::TempDir folder;
        // Each case gets its own folder, so files from one case never reach the next.
        const parlane::CgroupFolders folders{folder / "proc-self-cgroup", folder / "cgroup"};
        // An empty membership leaves the file absent, which the last case relies on for its empty
        // result.
        if (!c.membership.empty())
            writeFile(folders.membership, c.membership);
        for (const auto& [name, content] : c.files)
            writeFile(folders.root / name, content);
        EXPECT_EQ(parlane::cpuQuotaProcessors(folders), c.processors);
    }
}

} // namespace

#include "polish/CpuQuota.h"

#include "platform/files/FileOps.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <string>

namespace parlane {
namespace {

// A file of the cgroup file system as words and lines; empty when it cannot be read.
std::istringstream contentOf(const std::filesystem::path& file)
{
    return std::istringstream(platform::readFile(file).value_or(""));
}

// ceil(quota / period) for a set quota; none for "max", -1 (v1's "none") and what is not a quota at all.
std::optional<int> processorsFor(const std::string& quota, const std::string& period)
{
    try {
        std::size_t used = 0;
        const long long q = std::stoll(quota, &used);
        if (used != quota.size())
            return std::nullopt;
        const long long p = std::stoll(period, &used);
        if (used != period.size() || q <= 0 || p <= 0)
            return std::nullopt;
        return int(std::min<long long>(q / p + (q % p != 0), 1 << 20));
    } catch (const std::exception&) {
        return std::nullopt; // "max", garbage, out of range
    }
}

void keepSmaller(std::optional<int>& smallest, std::optional<int> quota)
{
    if (quota)
        smallest = std::min(smallest.value_or(*quota), *quota);
}

std::optional<int> v2Quota(const std::filesystem::path& cgroup)
{
    auto file = contentOf(cgroup / "cpu.max");
    std::string quota, period;
    if (!(file >> quota >> period))
        return std::nullopt;
    return processorsFor(quota, period);
}

std::optional<int> v1Quota(const std::filesystem::path& cgroup)
{
    auto quotaFile = contentOf(cgroup / "cpu.cfs_quota_us");
    auto periodFile = contentOf(cgroup / "cpu.cfs_period_us");
    std::string quota, period;
    if (!(quotaFile >> quota) || !(periodFile >> period))
        return std::nullopt;
    return processorsFor(quota, period);
}

// The smallest quota from `cgroup` up to `top` (a hierarchy's root); a folder missing on the way (a container that
// sees its own cgroup as the root) is passed over.
std::optional<int> smallestUpTo(const std::filesystem::path& top, const std::filesystem::path& cgroup,
                                std::optional<int> (*quotaOf)(const std::filesystem::path&))
{
    std::optional<int> smallest;
    for (std::filesystem::path at = cgroup;; at = at.parent_path()) {
        keepSmaller(smallest, quotaOf(top / at.relative_path()));
        if (!at.has_relative_path() || at == at.parent_path())
            break;
    }
    return smallest;
}

} // namespace

bool CgroupMembership::holdsCpu() const
{
    return ("," + controllers + ",").find(",cpu,") != std::string::npos;
}

std::vector<CgroupMembership> readCgroupMembership(const std::filesystem::path& file)
{
    auto in = contentOf(file);
    std::vector<CgroupMembership> lines;
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        CgroupMembership membership{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        if (membership.path.is_absolute())
            lines.push_back(std::move(membership));
    }
    return lines;
}

std::optional<int> cpuQuotaProcessors(const CgroupFolders& folders)
{
    std::optional<int> smallest;
    for (const CgroupMembership& membership : readCgroupMembership(folders.membership)) {
        const std::filesystem::path& cgroup = membership.path;
        if (membership.controllers.empty()) {
            keepSmaller(smallest, smallestUpTo(folders.root, cgroup, v2Quota));
        } else if (membership.holdsCpu()) {
            // Mounted under the controllers' joint name, or under "cpu" alone.
            keepSmaller(smallest, smallestUpTo(folders.root / membership.controllers, cgroup, v1Quota));
            if (membership.controllers != "cpu")
                keepSmaller(smallest, smallestUpTo(folders.root / "cpu", cgroup, v1Quota));
        }
    }
    return smallest;
}

} // namespace parlane

#pragma once
// A cgroup tree of a test's own: folders holding a cgroup.procs file each, in which the processes of a test list
// themselves (join) as the kernel lists the members of a real one. Serves the window look on any machine, as root or
// not, with or without a unified hierarchy.

#include "platform/workspace/WindowInspector.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace parlane::testing {

class FolderCgroups {
public:
    // Makes folder `relative` ("user.slice/app-term-1.scope"), which any user of the machine may join.
    std::filesystem::path make(const std::string& relative) const
    {
        const std::filesystem::path folder = root_ / relative;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "cgroup.procs").flush();
        for (std::filesystem::path each = folder; each != root_.path().parent_path(); each = each.parent_path())
            ::chmod(each.c_str(), 0755);
        ::chmod((folder / "cgroup.procs").c_str(), 0666);
        return folder;
    }

    // Lists process `pid` in `folder`, as a process that moves itself there, or is started there, is listed.
    static bool join(const std::filesystem::path& folder, pid_t pid = ::getpid())
    {
        std::ofstream procs(folder / "cgroup.procs", std::ios::app);
        procs << pid << '\n';
        procs.flush();
        return bool(procs);
    }

    // The tree as the look reads it: a process is in the folder that lists it.
    platform::CgroupTree tree() const
    {
        return {root_.path(), [root = root_.path()](pid_t pid) -> std::optional<std::string> {
                    std::error_code error;
                    for (std::filesystem::recursive_directory_iterator each(root, error), end; !error && each != end;
                         each.increment(error)) {
                        if (each->path().filename() != "cgroup.procs")
                            continue;
                        std::ifstream procs(each->path());
                        for (pid_t listed = 0; procs >> listed;)
                            if (listed == pid)
                                return "/" + std::filesystem::relative(each->path().parent_path(), root).string();
                    }
                    return std::nullopt;
                }};
    }

private:
    TempDir root_;
};

} // namespace parlane::testing

#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "platform/files/FileOps.h"
#include "platform/workspace/AccessibleFocus.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};


// The parent of a process, from /proc/<pid>/stat (its fourth field, after the name in parentheses).
std::optional<pid_t> parentOf(std::string_view stat)
{
    const auto named = stat.rfind(')');
    if (named == std::string_view::npos || named + 4 >= stat.size())
        return std::nullopt;
    std::string_view rest = stat.substr(named + 2); // "S 1234 ..."
    rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
    pid_t parent = 0;
    for (char c : rest.substr(0, rest.find(' '))) {
        if (c < '0' || c > '9')
            return std::nullopt;
        parent = parent * 10 + (c - '0');
    }
    return parent;
}

// The processes `pid` started and theirs, nearest first; none when /proc could not be read in full by `deadline` or
// the family is larger than kDescendantLimit.
std::optional<std::vector<pid_t>> descendantsOf(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::unique_ptr<DIR, DirectoryClose> proc(::opendir("/proc"));
    if (!proc)
        return std::nullopt;
    std::vector<std::pair<pid_t, pid_t>> parents; // (parent, child)
    int read = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        if (++read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::error_code error;
        // A process that ended meanwhile has no parent to give.
        const auto stat = readFile(fs::path("/proc") / name / "stat", error, 4096);
        if (const auto parent = stat ? parentOf(*stat) : std::nullopt)
            parents.emplace_back(*parent, pid_t(std::atol(name)));
    }
    std::vector<pid_t> family{pid};
    for (std::size_t next = 0; next < family.size(); ++next)
        for (const auto& [parent, child] : parents)
            if (parent == family[next]) {
                if (family.size() > std::size_t(kDescendantLimit))
                    return std::nullopt;
                family.push_back(child);
            }
    family.erase(family.begin());
    return family;
}

// What holdsPseudoTerminal answers, and whether the files could be opened at all.
struct Held {
    std::optional<bool> master;
    bool closedToUs = false;
};

Held holdsMaster(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return {std::nullopt, errno == EACCES || errno == EPERM};
    int seen = 0;
    while (const dirent* file = ::readdir(directory.get())) {
        if (file->d_name[0] == '.')
            continue;
        if (++seen > kDescriptorLimit || (seen % 64 == 0 && std::chrono::steady_clock::now() > deadline))
            return {};
        // A terminal holds the master side; the programs it runs hold /dev/pts/<n>.
        char target[32];
        const ssize_t length = ::readlinkat(::dirfd(directory.get()), file->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0)
            return {true};
    }
    return {false};
}

} // namespace

DesktopWindowInspector::DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus,
                                               std::vector<std::filesystem::path> dataFolders,
                                               std::chrono::milliseconds bound)
    : focus_(std::move(focus)), entries_(std::move(dataFolders)), bound_(bound)
{
}

QCoro::Task<WindowInside> DesktopWindowInspector::inspect(RunningApplication app, ProgramRow row)
{
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row))
        co_return WindowInside{};
    // One bound for the whole look, from its start: a look queued behind other work, or a step that used it up,
    // leaves the later steps unknown.
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    const bool known = namesKnown(row);
    if (!known) {
        const std::optional<bool> described = entries_.describedAsTerminal(app.facts);
        // Entries not read yet (a data folder that answers late, or never) leave the whole look unknown: the paste
        // takes the road for a part not known, and the person is told.
        if (!described)
            co_return WindowInside{};
        if (*described)
            co_return WindowInside{.describedAsTerminal = true};
    }
    auto look = [focus = focus_, pid = app.processIdentifier, known, deadline] {
        WindowInside inside;
        inside.pseudoTerminals = pseudoTerminalsOf(pid, deadline);
        if (inside.pseudoTerminals != PseudoTerminals::none && !known)
            inside.konsolePart = hasKonsolePart(pid, deadline);
        if (focus)
            inside.focus = focus->find(pid, deadline);
        return inside;
    };
    co_return co_await onWorker(look);
}

std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    return holdsMaster(pid, deadline).master;
}

PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::optional<bool> own = holdsMaster(pid, deadline).master;
    if (!own)
        return PseudoTerminals::unknown;
    if (*own)
        return PseudoTerminals::inProcess;
    const std::optional<std::vector<pid_t>> family = descendantsOf(pid, deadline);
    if (!family)
        return PseudoTerminals::unknown;
    bool unseen = false;
    for (pid_t descendant : *family) {
        const Held held = holdsMaster(descendant, deadline);
        if (held.master == true)
            return PseudoTerminals::inChild;
        // A process that ended meanwhile holds nothing.
        if (!held.master && !held.closedToUs && ::kill(descendant, 0) == 0)
            unseen = true;
    }
    return unseen ? PseudoTerminals::unknown : PseudoTerminals::none;
}

std::optional<bool> hasKonsolePart(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string file = "/proc/" + std::to_string(pid) + "/maps";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    constexpr std::string_view kParts[] = {"/konsolepart.so", "/libkonsoleprivate.so"};
    // A name may straddle two pieces: the end of one piece is kept before the next.
    constexpr std::size_t kKept = 32;
    std::string text;
    std::size_t total = 0;
    char piece[64 * 1024];
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return false;
        total += std::size_t(count);
        if (total > kMapBytes)
            return std::nullopt;
        text.erase(0, text.size() > kKept ? text.size() - kKept : 0);
        text.append(piece, std::size_t(count));
        for (std::string_view part : kParts)
            if (text.find(part) != std::string::npos)
                return true;
    }
}

} // namespace parlane::platform

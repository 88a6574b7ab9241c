#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "platform/base/AsciiText.h"
#include "platform/files/FileOps.h"
#include "platform/workspace/AccessibleFocus.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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


// The keys of a desktop entry that tell what its program is and which windows are its own.
struct DesktopEntry {
    std::string id; // the file's name without ".desktop"
    std::string startupWMClass;
    std::string exec;
    std::string categories;
};

// The most of a desktop entry read: the keys asked for stand near its top.
constexpr std::int64_t kEntryBytes = 64 * 1024;

std::optional<DesktopEntry> readEntry(const fs::path& file)
{
    std::error_code error;
    const std::optional<std::string> text = readFile(file, error, kEntryBytes);
    if (!text)
        return std::nullopt;
    DesktopEntry entry{file.stem().string(), {}, {}, {}};
    bool inMainGroup = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        while (key.ends_with(' '))
            key.remove_suffix(1);
        std::string_view value = line.substr(equals + 1);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(' ')));
        if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "Categories")
            entry.categories = value;
    }
    return entry;
}

// The file name of the program an Exec line runs ("env A=b prog %U" runs prog).
std::string execProgram(std::string_view exec)
{
    std::string_view word;
    bool afterEnv = false;
    while (!exec.empty()) {
        exec.remove_prefix(std::min(exec.size(), exec.find_first_not_of(' ')));
        word = exec.substr(0, exec.find(' '));
        exec.remove_prefix(word.size());
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
            word = word.substr(1, word.size() - 2);
        if (word == "env" && !afterEnv) {
            afterEnv = true;
            continue;
        }
        if (afterEnv && word.find('=') != std::string_view::npos)
            continue;
        break;
    }
    return fs::path(word).filename().string();
}

// How well an entry fits the window: by its windows' class (3), by its name (2), by its program (1), not (0).
int fit(const DesktopEntry& entry, const WindowFacts& window)
{
    const auto named = [](std::string_view name, std::string_view id) {
        if (name.empty())
            return false;
        if (asciiSameLetters(name, id))
            return true;
        return id.size() > name.size() && id[id.size() - name.size() - 1] == '.' &&
               asciiSameLetters(name, id.substr(id.size() - name.size()));
    };
    if (!entry.startupWMClass.empty() && (asciiSameLetters(entry.startupWMClass, window.windowClass) ||
                                          asciiSameLetters(entry.startupWMClass, window.instance)))
        return 3;
    for (const std::string* name : {&window.windowClass, &window.instance, &window.program, &window.executable})
        if (named(*name, entry.id))
            return 2;
    if (!window.executable.empty() && execProgram(entry.exec) == window.executable)
        return 1;
    return 0;
}

bool terminalCategory(std::string_view categories)
{
    while (!categories.empty()) {
        const std::string_view category = categories.substr(0, categories.find(';'));
        categories.remove_prefix(std::min(categories.size(), category.size() + 1));
        if (category == "TerminalEmulator")
            return true;
    }
    return false;
}

// What /proc/<pid>/stat tells of a process; readable even where its files are closed to us.
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    long long terminal = 0;         // its controlling terminal's device (tty_nr), 0 for none
    unsigned long long started = 0; // clock ticks after boot
};

// The fields after the name in parentheses, which may itself hold spaces and parentheses.
std::optional<ProcessStat> parseStat(std::string_view stat)
{
    const auto named = stat.rfind(')');
    if (named == std::string_view::npos || named + 2 >= stat.size())
        return std::nullopt;
    std::string_view rest = stat.substr(named + 2);
    ProcessStat parsed;
    const auto number = [](std::string_view text, auto& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    for (int field = 3; field <= 22; ++field) {
        if (rest.empty())
            return std::nullopt;
        const std::string_view value = rest.substr(0, rest.find(' '));
        rest.remove_prefix(std::min(rest.size(), value.size() + 1));
        bool read = true;
        switch (field) {
        case 3:
            read = value.size() == 1;
            parsed.state = read ? value[0] : '?';
            break;
        case 4: read = number(value, parsed.parent); break;
        case 7: read = number(value, parsed.terminal); break;
        case 22: read = number(value, parsed.started); break;
        default: break;
        }
        if (!read)
            return std::nullopt;
    }
    return parsed;
}

std::optional<ProcessStat> statOf(std::string_view pid)
{
    std::error_code error;
    const auto stat = readFile(fs::path("/proc") / pid / "stat", error, 4096);
    return stat ? parseStat(*stat) : std::nullopt;
}

struct Member {
    pid_t pid;
    ProcessStat stat;
};

// The processes `pid` started and theirs, nearest first; none when /proc could not be read in full by `deadline` or
// the family is larger than kDescendantLimit.
std::optional<std::vector<Member>> descendantsOf(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::unique_ptr<DIR, DirectoryClose> proc(::opendir("/proc"));
    if (!proc)
        return std::nullopt;
    std::vector<Member> all;
    int read = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        if (++read % 64 == 0 && std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        // A process that ended meanwhile has no parent to give; the family read again after the look tells.
        if (const auto stat = statOf(name))
            all.push_back({pid_t(std::atol(name)), *stat});
    }
    std::vector<Member> family{{pid, {}}};
    for (std::size_t next = 0; next < family.size(); ++next)
        for (const Member& process : all)
            if (process.stat.parent == family[next].pid) {
                if (family.size() > std::size_t(kDescendantLimit))
                    return std::nullopt;
                family.push_back(process);
            }
    family.erase(family.begin());
    return family;
}

// Whether two reads found the same processes: a pid taken by a new process counts as another.
bool sameFamily(std::vector<Member> a, std::vector<Member> b)
{
    const auto key = [](const Member& m) { return std::pair(m.pid, m.stat.started); };
    const auto byKey = [&key](const Member& x, const Member& y) { return key(x) < key(y); };
    std::ranges::sort(a, byKey);
    std::ranges::sort(b, byKey);
    return std::ranges::equal(a, b, [&key](const Member& x, const Member& y) { return key(x) == key(y); });
}

// The clock ticks since boot, as /proc gives a process's start.
unsigned long long ticksSinceBoot(std::chrono::nanoseconds before)
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto since = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - before;
    return since.count() <= 0 ? 0 : (unsigned long long)(since.count()) * ::sysconf(_SC_CLK_TCK) / 1000000000ULL;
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

// The most of a process's map of files read: a large program's runs to a few hundred KiB.
constexpr std::int64_t kMapBytes = 16 * 1024 * 1024;

// The most desktop entries read in one look: a folder of thousands is not read to its end.
constexpr int kEntryLimit = 5000;

} // namespace

DesktopWindowInspector::DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus,
                                               std::vector<std::filesystem::path> dataFolders,
                                               std::chrono::milliseconds bound)
    : focus_(std::move(focus)),
      dataFolders_(std::make_shared<const std::vector<std::filesystem::path>>(std::move(dataFolders))), bound_(bound)
{
}

QCoro::Task<WindowInside> DesktopWindowInspector::inspect(RunningApplication app)
{
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(app.facts))
        co_return WindowInside{};
    // Each step has the whole bound: a bus that does not answer leaves the process's own files to tell.
    auto look = [focus = focus_, folders = dataFolders_, bound = bound_, pid = app.processIdentifier,
                 window = app.facts] {
        WindowInside inside;
        const auto within = [bound] { return std::chrono::steady_clock::now() + bound; };
        const bool known = namesKnown(window);
        if (!known && describedAsTerminal(window, *folders, within())) {
            inside.describedAsTerminal = true;
            return inside;
        }
        inside.pseudoTerminals = pseudoTerminalsOf(pid, within());
        if (inside.pseudoTerminals != PseudoTerminals::none && !known)
            inside.konsolePart = hasKonsolePart(pid);
        if (focus)
            inside.focus = focus->find(pid, within());
        return inside;
    };
    co_return co_await onWorker(look);
}

std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    return holdsMaster(pid, deadline).master;
}

PseudoTerminals pseudoTerminalsOf(pid_t pid, std::chrono::steady_clock::time_point deadline,
                                  std::chrono::milliseconds settled)
{
    const std::optional<bool> own = holdsMaster(pid, deadline).master;
    if (!own)
        return PseudoTerminals::unknown;
    if (*own)
        return PseudoTerminals::inProcess;
    const std::optional<ProcessStat> window = statOf(std::to_string(pid));
    const std::optional<std::vector<Member>> family = descendantsOf(pid, deadline);
    if (!window || !family)
        return PseudoTerminals::unknown;
    const unsigned long long settledBefore = ticksSinceBoot(settled);
    bool unseen = false;
    for (const Member& descendant : *family) {
        if (std::chrono::steady_clock::now() > deadline)
            return PseudoTerminals::unknown;
        const Held held = holdsMaster(descendant.pid, deadline);
        if (held.master == true)
            return PseudoTerminals::inChild;
        const ProcessStat& stat = descendant.stat;
        // One that ended, or started so lately that it may not have opened its terminal yet, may be a terminal's
        // host between two shells.
        const bool still = stat.state != 'Z' && stat.state != 'X' && stat.started < settledBefore;
        // Files closed to us: the process runs no terminal's shell where it runs in the terminal the window's own
        // process runs in, or in none (a shell's controlling terminal is the one its terminal holds).
        const bool seen = held.master || held.closedToUs;
        const bool noShell = stat.terminal == 0 || stat.terminal == window->terminal;
        if (!still || !seen || !noShell)
            unseen = true;
    }
    // A family that changed during the look may have lost or gained its terminal meanwhile.
    const std::optional<std::vector<Member>> after = descendantsOf(pid, deadline);
    if (!after || !sameFamily(*family, *after))
        return PseudoTerminals::unknown;
    return unseen ? PseudoTerminals::unknown : PseudoTerminals::none;
}

std::optional<bool> hasKonsolePart(pid_t pid)
{
    std::error_code error;
    const std::optional<std::string> map =
        readFile(fs::path("/proc") / std::to_string(pid) / "maps", error, kMapBytes);
    if (!map)
        return std::nullopt;
    return map->find("/konsolepart.so") != std::string::npos ||
           map->find("/libkonsoleprivate.so") != std::string::npos;
}

bool describedAsTerminal(const WindowFacts& window, std::span<const std::filesystem::path> dataFolders,
                         std::chrono::steady_clock::time_point deadline)
{
    int best = 0;
    bool terminal = false;
    int read = 0;
    int looked = 0;
    for (const fs::path& data : dataFolders) {
        std::error_code error;
        fs::recursive_directory_iterator file(data / "applications", fs::directory_options::skip_permission_denied,
                                              error);
        for (; !error && file != fs::recursive_directory_iterator() && read < kEntryLimit; file.increment(error)) {
            // Out of time the entries say nothing: a terminal still shows by the pseudo-terminal it holds.
            if (++looked % 32 == 0 && std::chrono::steady_clock::now() > deadline)
                return false;
            if (file.depth() > 2) {
                file.disable_recursion_pending();
                continue;
            }
            if (file->path().extension() != ".desktop" || !file->is_regular_file(error))
                continue;
            ++read;
            const std::optional<DesktopEntry> entry = readEntry(file->path());
            // The first of the best fits wins: an entry of a folder earlier in the list before a later one's.
            const int fits = entry ? fit(*entry, window) : 0;
            if (fits > best) {
                best = fits;
                terminal = terminalCategory(entry->categories);
            }
        }
    }
    return terminal;
}

} // namespace parlane::platform

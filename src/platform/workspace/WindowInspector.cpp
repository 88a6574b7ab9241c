#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "platform/base/AsciiText.h"
#include "platform/files/FileOps.h"
#include "platform/workspace/AccessibleFocus.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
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

ProgramKind kindOf(std::string_view categories)
{
    bool editor = false;
    while (!categories.empty()) {
        const std::string_view category = categories.substr(0, categories.find(';'));
        categories.remove_prefix(std::min(categories.size(), category.size() + 1));
        if (category == "TerminalEmulator")
            return ProgramKind::terminal;
        for (std::string_view kind : {"TextEditor", "IDE", "Development", "FileManager", "WordProcessor"})
            editor = editor || category == kind;
    }
    return editor ? ProgramKind::editor : ProgramKind::unknown;
}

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
        if (pseudoTerminalMatters(window))
            inside.holdsPseudoTerminal = holdsPseudoTerminal(pid, within());
        if (focus)
            inside.focus = focus->find(pid, within());
        if (descriptionMatters(window, inside))
            inside.described = describedKind(window, *folders);
        return inside;
    };
    co_return co_await onWorker(look);
}

std::optional<bool> holdsPseudoTerminal(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return std::nullopt;
    int seen = 0;
    while (const dirent* file = ::readdir(directory.get())) {
        if (file->d_name[0] == '.')
            continue;
        if (++seen > kDescriptorLimit || (seen % 64 == 0 && std::chrono::steady_clock::now() > deadline))
            return std::nullopt;
        // A terminal holds the master side; the programs it runs hold /dev/pts/<n>.
        char target[32];
        const ssize_t length = ::readlinkat(::dirfd(directory.get()), file->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0)
            return true;
    }
    return false;
}

ProgramKind describedKind(const WindowFacts& window, std::span<const std::filesystem::path> dataFolders)
{
    int best = 0;
    ProgramKind kind = ProgramKind::unknown;
    int read = 0;
    for (const fs::path& data : dataFolders) {
        std::error_code error;
        fs::recursive_directory_iterator file(data / "applications", fs::directory_options::skip_permission_denied,
                                              error);
        for (; !error && file != fs::recursive_directory_iterator() && read < kEntryLimit; file.increment(error)) {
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
                kind = kindOf(entry->categories);
            }
        }
    }
    return kind;
}

} // namespace parlane::platform

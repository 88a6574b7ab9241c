#include "platform/workspace/DesktopEntries.h"

#include "platform/base/AsciiText.h"
#include "platform/log/Logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace parlane::platform {

namespace fs = std::filesystem;

namespace {

// The keys of a desktop entry that tell what its program is and which windows are its own.
struct Entry {
    std::string id; // the file's name without ".desktop"
    std::string startupWMClass;
    std::string program; // the file name of the program its Exec runs
    bool terminal = false;
};

using Entries = std::vector<Entry>;

// The most of a desktop entry read: the keys asked for stand near its top.
constexpr std::size_t kEntryBytes = 64 * 1024;

// After a change, how long the folders must stay still before they are read again: an install changes many files.
constexpr int kSettleMs = 200;
// Without inotify (its limits reached), how often the folders are read again.
constexpr int kRereadMs = 60'000;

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

Entry parseEntry(std::string id, std::string_view text)
{
    Entry entry{std::move(id), {}, {}, false};
    bool inMainGroup = false;
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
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
            entry.program = execProgram(value);
        else if (key == "Categories")
            entry.terminal = terminalCategory(value);
    }
    return entry;
}

// The start of a regular file; none for anything else (a FIFO opens without waiting for a writer, and is left).
std::optional<std::string> readStart(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        text.emplace(kEntryBytes, '\0');
        std::size_t have = 0;
        while (have < text->size()) {
            const ssize_t count = ::read(fd, text->data() + have, text->size() - have);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            have += std::size_t(count);
        }
        text->resize(have);
    }
    ::close(fd);
    return text;
}

// How well an entry fits the window: by its windows' class (3), by its name (2), by its program (1), not (0).
int fit(const Entry& entry, const WindowFacts& window)
{
    const auto named = [](std::string_view name, std::string_view id) {
        if (name.empty())
            return false;
        if (asciiSameLetters(name, id))
            return true;
        return id.size() > name.size() && id[id.size() - name.size() - 1] == '.' &&
            asciiSameLetters(name, id.substr(id.size() - name.size()));
    };
    if (!entry.startupWMClass.empty() &&
        (asciiSameLetters(entry.startupWMClass, window.windowClass) ||
         asciiSameLetters(entry.startupWMClass, window.instance)))
        return 3;
    for (const std::string* name : {&window.windowClass, &window.instance, &window.program, &window.executable})
        if (named(*name, entry.id))
            return 2;
    if (!window.executable.empty() && entry.program == window.executable)
        return 1;
    return 0;
}

const Logger& entriesLog()
{
    static const Logger log("workspace");
    return log;
}

} // namespace

struct DesktopEntries::Shared {
    ~Shared()
    {
        if (wake >= 0)
            ::close(wake);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const Entries> entries; // none before the first reading
    std::uint64_t readings = 0;
    std::atomic<bool> stopping{false};
    int wake = -1; // an eventfd the owner writes to at its end
};

namespace {

using Shared = DesktopEntries::Shared;

// The inotify watches of one reading: the data folders, for an "applications" folder coming or going, and the
// folders the entries were read from.
struct Watches {
    int fd = -1;
    std::set<int> dataFolders;

    void add(const fs::path& folder, bool data)
    {
        if (fd < 0)
            return;
        const std::uint32_t mask = data ? IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR
                                        : IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const int watch = ::inotify_add_watch(fd, folder.c_str(), mask);
        if (watch >= 0 && data)
            dataFolders.insert(watch);
    }

    // Reads what is pending; whether any of it touches the entries.
    bool drain() const
    {
        bool touched = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                return touched;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const std::string_view name(event->len ? event->name : "");
                if (event->mask & IN_Q_OVERFLOW)
                    touched = true;
                else if (dataFolders.contains(event->wd))
                    touched = touched || name == "applications";
                else
                    touched = touched || (event->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ||
                        name.ends_with(".desktop");
            }
        }
    }
};

// Reads every entry, watching each folder read; none when asked to end meanwhile.
std::optional<Entries> readAll(const std::vector<fs::path>& dataFolders, Watches& watches, const Shared& shared)
{
    Entries entries;
    int read = 0;
    for (const fs::path& data : dataFolders) {
        watches.add(data, true);
        const fs::path applications = data / "applications";
        watches.add(applications, false);
        std::error_code error;
        fs::recursive_directory_iterator file(applications, fs::directory_options::skip_permission_denied, error);
        for (; !error && file != fs::recursive_directory_iterator() && read < DesktopEntries::kEntryLimit;
             file.increment(error)) {
            if (shared.stopping)
                return std::nullopt;
            std::error_code unreadable;
            const bool folder = file->is_directory(unreadable);
            if (file.depth() >= 2 && folder) {
                file.disable_recursion_pending();
                continue;
            }
            if (folder) {
                watches.add(file->path(), false);
                continue;
            }
            if (file->path().extension() != ".desktop")
                continue;
            ++read;
            if (const std::optional<std::string> text = readStart(file->path()))
                entries.push_back(parseEntry(file->path().stem().string(), *text));
        }
    }
    return entries;
}

// Waits for a change of the entries, then for the folders to settle; false when asked to end.
bool waitForChange(const Watches& watches, const Shared& shared)
{
    for (bool touched = false;;) {
        pollfd waits[2] = {{shared.wake, POLLIN, 0}, {watches.fd, POLLIN, 0}};
        const int timeout = touched ? kSettleMs : watches.fd < 0 ? kRereadMs : -1;
        const int ready = ::poll(waits, watches.fd < 0 ? 1 : 2, timeout);
        if (shared.stopping)
            return false;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && (touched || watches.fd < 0))
            return true;
        if (ready < 0)
            return true;
        if (waits[1].revents)
            touched = watches.drain() || touched;
    }
}

void keepRead(std::shared_ptr<Shared> shared, std::vector<fs::path> dataFolders)
{
    while (!shared->stopping) {
        Watches watches{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK), {}};
        std::optional<Entries> entries = readAll(dataFolders, watches, *shared);
        if (entries) {
            auto read = std::make_shared<const Entries>(std::move(*entries));
            {
                std::lock_guard lock(shared->mutex);
                shared->entries = std::move(read);
                ++shared->readings;
            }
            shared->changed.notify_all();
        }
        const bool changed = entries && waitForChange(watches, *shared);
        if (watches.fd >= 0)
            ::close(watches.fd);
        if (!changed)
            return;
    }
}

} // namespace

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> dataFolders) : shared_(std::make_shared<Shared>())
{
    shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        std::thread(keepRead, shared_, std::move(dataFolders)).detach();
    } catch (const std::system_error& error) {
        entriesLog().warning(std::string("cannot start the reader of the desktop entries: ") + error.what());
    }
}

DesktopEntries::~DesktopEntries()
{
    shared_->stopping = true;
    if (shared_->wake >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(shared_->wake, &one, sizeof one);
    }
}

std::optional<bool> DesktopEntries::describedAsTerminal(const WindowFacts& window) const
{
    std::shared_ptr<const Entries> entries;
    {
        std::lock_guard lock(shared_->mutex);
        entries = shared_->entries;
    }
    if (!entries)
        return std::nullopt;
    int best = 0;
    bool terminal = false;
    // The first of the best fits wins: an entry of a folder earlier in the list before a later one's.
    for (const Entry& entry : *entries)
        if (const int fits = fit(entry, window); fits > best) {
            best = fits;
            terminal = entry.terminal;
        }
    return terminal;
}

std::uint64_t DesktopEntries::readings() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->readings;
}

bool DesktopEntries::waitForReadings(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [this, count] { return shared_->readings >= count; });
}

} // namespace parlane::platform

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
#include <map>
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
// How long after a change they are read again at the latest, however long the changes go on.
constexpr int kLatestMs = 500;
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

// What reading one entry's file gave.
struct EntryFile {
    enum class Kind { text, none, failed } kind = Kind::none;
    std::string text;
};

// The start of a regular file. Anything else (a FIFO opens without waiting for a writer, and is left), and a file gone
// or closed to us, which no desktop reads either, is no entry; a read that failed otherwise leaves the entry unknown.
EntryFile readStart(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const bool none = errno == ENOENT || errno == EACCES || errno == EPERM || errno == ELOOP || errno == ENXIO ||
            errno == ENOTDIR;
        return {none ? EntryFile::Kind::none : EntryFile::Kind::failed, {}};
    }
    EntryFile entry;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        entry.kind = EntryFile::Kind::failed;
    else if (S_ISREG(status.st_mode)) {
        entry.kind = EntryFile::Kind::text;
        entry.text.assign(kEntryBytes, '\0');
        std::size_t have = 0;
        while (have < entry.text.size()) {
            const ssize_t count = ::read(fd, entry.text.data() + have, entry.text.size() - have);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                entry.kind = EntryFile::Kind::failed;
            if (count <= 0)
                break;
            have += std::size_t(count);
        }
        entry.text.resize(have);
    }
    ::close(fd);
    return entry;
}

// How well an entry fits the window: by its windows' class (kBestFit), by its name (2), by its program (1), not (0).
constexpr int kBestFit = 3;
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
        return kBestFit;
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

// One reading's entries, and whether it was cut before its end: at the entry or watch bound, or at a folder or
// entry that could not be read.
struct Reading {
    Entries entries;
    bool cut = false;
};

struct DesktopEntries::Shared {
    ~Shared()
    {
        if (wake >= 0)
            ::close(wake);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const Reading> last; // none before the first reading
    std::uint64_t readings = 0;
    std::atomic<bool> stopping{false};
    int wake = -1; // an eventfd the owner writes to at its end
};

namespace {

using Shared = DesktopEntries::Shared;
using Clock = std::chrono::steady_clock;

// The inotify watches of one reading: the folders the entries are read from, each data folder (for its "applications"
// folder coming or going), and for a data folder that is not there, its nearest parent that is (for the next folder
// on the way coming).
struct Watches {
    int fd = -1;
    // What a watch is for: the entries of its folder, and the names in it whose coming or going counts.
    struct Role {
        bool entries = false;
        std::set<std::string, std::less<>> names;
    };
    std::map<int, Role> roles;
    bool full = false;    // the bound (ours or the system's) was reached: a change past it would go unseen
    bool pending = false; // a folder waited for appeared while the watches were made

    // Watches `folder`; false when it is not there, cannot be watched, or the bound is reached (`full`).
    bool add(const fs::path& folder, Role role)
    {
        if (fd < 0)
            return false;
        if (roles.size() >= std::size_t(DesktopEntries::kWatchLimit)) {
            full = true;
            return false;
        }
        constexpr std::uint32_t kFolderMask =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const std::uint32_t mask = role.entries ? kFolderMask | IN_CLOSE_WRITE | IN_ATTRIB : kFolderMask;
        // One folder may have two roles (a data folder inside another's path): the masks add up.
        const int watch = ::inotify_add_watch(fd, folder.c_str(), mask | IN_MASK_ADD);
        if (watch < 0) {
            full = full || errno == ENOSPC;
            return false;
        }
        Role& kept = roles[watch];
        kept.entries = kept.entries || role.entries;
        kept.names.merge(role.names);
        return true;
    }

    // Watches a data folder, or where it is missing, the nearest of its parents that is there.
    void addData(const fs::path& data)
    {
        if (add(data, {false, {"applications"}}))
            return;
        if (full || errno != ENOENT)
            return;
        for (fs::path child = data, parent = data.parent_path(); child != parent;
             child = parent, parent = parent.parent_path()) {
            if (add(parent, {false, {child.filename().string()}})) {
                // It may have come between the two looks.
                std::error_code error;
                pending = pending || fs::exists(child, error);
                return;
            }
            if (full || (errno != ENOENT && errno != ENOTDIR))
                return;
        }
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
                const auto role = roles.find(event->wd);
                if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                    touched = true;
                else if (role != roles.end())
                    touched = touched || role->second.names.contains(name) ||
                        (role->second.entries && ((event->mask & IN_ISDIR) || name.ends_with(".desktop")));
            }
        }
    }
};

// Reads every entry, watching each folder read; none when asked to end meanwhile. The reading is cut at the first
// thing that leaves what follows unknown or unwatched.
std::optional<Reading> readAll(const std::vector<fs::path>& dataFolders, Watches& watches, const Shared& shared)
{
    Reading reading;
    int read = 0;
    for (auto data = dataFolders.begin(); data != dataFolders.end() && !reading.cut; ++data) {
        watches.addData(*data);
        const fs::path applications = *data / "applications";
        // Watched before it is read, so that nothing added meanwhile goes unseen.
        if (!watches.add(applications, {true, {}}) && watches.full) {
            reading.cut = true;
            break;
        }
        std::error_code error;
        fs::recursive_directory_iterator file(applications, fs::directory_options::skip_permission_denied, error);
        if (error) {
            // No "applications" folder is no entry; the data folder's watch sees one come.
            reading.cut = error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory;
            continue;
        }
        for (; !error && file != fs::recursive_directory_iterator(); file.increment(error)) {
            if (shared.stopping)
                return std::nullopt;
            std::error_code unreadable;
            const bool folder = file->is_directory(unreadable);
            if (file.depth() >= 2 && folder) {
                file.disable_recursion_pending();
                continue;
            }
            if (folder) {
                if (!watches.add(file->path(), {true, {}}) && watches.full) {
                    reading.cut = true;
                    break;
                }
                continue;
            }
            if (file->path().extension() != ".desktop")
                continue;
            if (++read > DesktopEntries::kEntryLimit) {
                reading.cut = true;
                break;
            }
            const EntryFile entry = readStart(file->path());
            if (entry.kind == EntryFile::Kind::failed) {
                reading.cut = true;
                break;
            }
            if (entry.kind == EntryFile::Kind::text)
                reading.entries.push_back(parseEntry(file->path().stem().string(), entry.text));
        }
        reading.cut = reading.cut || bool(error);
    }
    // Without inotify a change is seen only at the next reading, a minute later: what was read may be out of date.
    reading.cut = reading.cut || watches.fd < 0;
    return reading;
}

// Waits for a change of the entries, then for the folders to settle, but no longer than kLatestMs after the change:
// a burst of changes (an upgrade) is read again while it goes on. While waiting to settle, the events are taken in
// one go a settling time apart, not one by one. False when asked to end.
bool waitForChange(const Watches& watches, const Shared& shared)
{
    std::optional<Clock::time_point> first;
    if (watches.pending)
        first = Clock::now();
    for (;;) {
        pollfd waits[2] = {{shared.wake, POLLIN, 0}, {watches.fd, POLLIN, 0}};
        const bool listening = watches.fd >= 0 && !first;
        const int timeout = first ? kSettleMs : watches.fd < 0 ? kRereadMs : -1;
        const int ready = ::poll(waits, listening ? 2 : 1, timeout);
        if (shared.stopping)
            return false;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watches.fd < 0)
            return true;
        if (!first) {
            if (waits[1].revents && watches.drain())
                first = Clock::now();
            continue;
        }
        if (!watches.drain() || Clock::now() - *first >= std::chrono::milliseconds(kLatestMs))
            return true;
    }
}

void keepRead(std::shared_ptr<Shared> shared, std::vector<fs::path> dataFolders)
{
    while (!shared->stopping) {
        Watches watches{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK), {}};
        std::optional<Reading> reading = readAll(dataFolders, watches, *shared);
        if (reading) {
            auto read = std::make_shared<const Reading>(std::move(*reading));
            {
                std::lock_guard lock(shared->mutex);
                shared->last = std::move(read);
                ++shared->readings;
            }
            shared->changed.notify_all();
        }
        const bool changed = reading && waitForChange(watches, *shared);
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
    std::shared_ptr<const Reading> last;
    {
        std::lock_guard lock(shared_->mutex);
        last = shared_->last;
    }
    if (!last)
        return std::nullopt;
    int best = 0;
    bool terminal = false;
    // The first of the best fits wins: an entry of a folder earlier in the list before a later one's.
    for (const Entry& entry : last->entries)
        if (const int fits = fit(entry, window); fits > best) {
            best = fits;
            terminal = entry.terminal;
        }
    // Every entry a cut reading left unread comes after those it read, so only a better fit could win over the one
    // found: none can beat the window's class, anything less (or nothing) might be another entry's.
    if (last->cut && best < kBestFit)
        return std::nullopt;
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

/*
 * Serves a FUSE file system from an in-memory tree of nodes on a thread of its own. The
 * constructor builds the tree, opens /dev/fuse, mounts with that descriptor and only then starts
 * serve(), which reads each request and hands it to answer(). The gate is the state under `mutex`:
 * pass() counts a held request and waits until release() sets `released` or the destructor sets
 * `ending`, while waitUntilHeld() waits for `held` to rise above zero. The destructor must wake
 * the gate and signal `stop` before joining, and only then close the descriptor and detach the
 * mount. A failed open or mount leaves `reason_` set and starts no thread.
 */
#include "support/HeldFolder.h"

#include "support/WaitLimit.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace parlane::testing {

namespace {

// One file or folder of the tree; `children` index into Server::nodes, and `unreadable` makes
// reads of the node fail.
struct Node {
    std::string name;
    bool folder = false;
    std::string contents;
    std::vector<std::uint64_t> children; // node ids
    bool unreadable = false;
};

} // namespace

// The FUSE server: a tree of nodes (id 1 is the folder itself), a gate, and the kernel's end of the connection.
struct HeldFolder::Server {
    // The /dev/fuse descriptor; it stays -1 when the open failed, which the destructor checks
    // before closing.
    int fuse = -1;
    int stop = -1;                                                           // an eventfd: the fixture's end
    // A node's id is its index here, so nothing is ever removed; index 0 is never handed out
    // because ids start at FUSE_ROOT_ID.
    std::vector<Node> nodes{Node{"", true, {}, {}, false}, Node{"", true, {}, {}, false}}; // [0] unused, [1] the root

    std::mutex mutex;
    std::condition_variable changed;
    // Set by release() and never cleared, so every later request passes the gate at once.
    bool released = false;
    // Set by the destructor: requests waiting at the gate return unanswered.
    bool ending = false;
    bool closesOnly = false;
    // Requests that met the closed gate, or flushes left unanswered under `closesOnly`;
    // waitUntilHeld() waits for it to be above zero.
    int held = 0;

    // Walks `path` part by part from the root, reusing a child of the same name or adding one;
    // middle parts become folders, the last a file. On a fresh tree "a/b.txt" adds folder "a" as
    // id 2 under 1, then "b.txt" as id 3 under 2, and returns 3. A path already present keeps its
    // first contents.
    std::uint64_t add(const std::string& path, const std::string& contents)
    {
        std::uint64_t at = FUSE_ROOT_ID;
        std::string_view rest = path;
        while (!rest.empty()) {
            const std::string_view part = rest.substr(0, rest.find('/'));
            // Drops the part and its slash; the min keeps the last part, which has no slash, from
            // running past the end.
            rest.remove_prefix(std::min(rest.size(), part.size() + 1));
            const bool last = rest.empty();
            std::uint64_t found = 0;
            for (std::uint64_t child : nodes[at].children)
                if (nodes[child].name == part)
                    found = child;
            if (!found) {
                nodes.push_back(Node{std::string(part), !last, last ? contents : std::string(), {}, false});
                found = nodes.size() - 1;
                nodes[at].children.push_back(found);
            }
            at = found;
        }
        return at;
    }

    fuse_attr attributes(std::uint64_t id) const
    {
        fuse_attr attr{};
        attr.ino = id;
        attr.size = nodes[id].contents.size();
        // Counted in 512-byte units, rounded up: 1000 bytes give 2. Folders have no contents and
        // report size 0.
        attr.blocks = (attr.size + 511) / 512;
        attr.mode = nodes[id].folder ? S_IFDIR | 0755 : S_IFREG | 0644;
        attr.nlink = nodes[id].folder ? 2 : 1;
        attr.uid = ::getuid();
        attr.gid = ::getgid();
        attr.blksize = 4096;
        return attr;
    }

    // The header carries the whole length, the errno negated (0 for success) and the request's
    // `unique`, which pairs the answer with its request.
    void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) const
    {
        std::vector<char> out(sizeof(fuse_out_header) + size);
        const fuse_out_header header{std::uint32_t(out.size()), -error, unique};
        std::memcpy(out.data(), &header, sizeof header);
        if (size)
            std::memcpy(out.data() + sizeof header, body, size);
        (void)!::write(fuse, out.data(), out.size());
    }

    template <typename T>
    void reply(std::uint64_t unique, const T& body) const
    {
        reply(unique, 0, &body, sizeof body);
    }

    // Waits at the gate; false when the fixture ends meanwhile.
    bool pass()
    {
        // `held` only counts while the gate is closed, so requests after release() pass without
        // counting.
        std::unique_lock lock(mutex);
        if (!released) {
            ++held;
            changed.notify_all();
        }
        changed.wait(lock, [this] { return released || ending; });
        return !ending;
    }

    void answer(const fuse_in_header& in, const char* body)
    {
        const std::uint64_t id = in.nodeid;
        const bool known = id > 0 && id < nodes.size();
        switch (in.opcode) {
        // Answered before the gate, so the connection comes up even while the folder is held; the
        // minor version is the lower of the kernel's and this header's.
        case FUSE_INIT: {
            const auto* init = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = std::min<std::uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init->max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 4096;
            out.time_gran = 1;
            reply(in.unique, out);
            return;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT: return; // no answer is awaited
        default: break;
        }
        if (closesOnly && in.opcode == FUSE_FLUSH) {
            // Never answered: the connection's end lets the closer go. The other requests go on being served.
            std::lock_guard lock(mutex);
            ++held;
            changed.notify_all();
            return;
        }
        // Under `closesOnly` every other request is served at once; otherwise it waits at the
        // gate, and one the fixture ends meanwhile is dropped.
        if (!closesOnly && !pass())
            return;
        switch (in.opcode) {
        case FUSE_LOOKUP: {
            const std::string_view name(body);
            // An unknown parent searches an empty list and so gets ENOENT.
            for (std::uint64_t child : known ? nodes[id].children : std::vector<std::uint64_t>{})
                if (nodes[child].name == name) {
                    fuse_entry_out out{};
                    out.nodeid = child;
                    out.attr = attributes(child);
                    reply(in.unique, out);
                    return;
                }
            reply(in.unique, ENOENT);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attributes(id);
            known ? reply(in.unique, out) : reply(in.unique, ENOENT);
            return;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            const fuse_open_out out{};
            known ? reply(in.unique, out) : reply(in.unique, ENOENT);
            return;
        }
        case FUSE_READ: {
            if (known && nodes[id].unreadable) {
                reply(in.unique, EIO);
                return;
            }
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            const std::string& contents = nodes[id].contents;
            // Clamped to the contents: with 10 bytes, offset 8 and size 4096 give from 8 and count
            // 2; an offset past the end gives an empty answer.
            const std::size_t from = std::min<std::size_t>(read->offset, contents.size());
            const std::size_t count = std::min<std::size_t>(read->size, contents.size() - from);
            reply(in.unique, 0, contents.data() + from, count);
            return;
        }
        case FUSE_READDIR: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            std::vector<char> out;
            const auto& children = nodes[id].children;
            // The offset is the index of the next child and each entry's `off` is at + 1, so the
            // kernel resumes where a full buffer stopped; no "." or ".." entries are made.
            for (std::size_t at = read->offset; at < children.size(); ++at) {
                const Node& child = nodes[children[at]];
                const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + child.name.size());
                if (out.size() + size > read->size)
                    break;
                std::vector<char> entry(size, '\0');
                fuse_dirent dirent{children[at], at + 1, std::uint32_t(child.name.size()),
                                   child.folder ? std::uint32_t(DT_DIR) : std::uint32_t(DT_REG)};
                std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
                std::memcpy(entry.data() + FUSE_NAME_OFFSET, child.name.data(), child.name.size());
                out.insert(out.end(), entry.begin(), entry.end());
            }
            reply(in.unique, 0, out.data(), out.size());
            return;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH: reply(in.unique, 0); return;
        // Anything else, writes and creations included, gets ENOSYS.
        default: reply(in.unique, ENOSYS); return;
        }
    }

    void serve()
    {
        // At least FUSE_MIN_READ_BUFFER, which the kernel requires of a read from the device.
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 1024 * 1024);
        for (;;) {
            pollfd waits[2] = {{fuse, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            // Checked before the device, so the fixture's stop wins over pending requests.
            if (waits[1].revents)
                return;
            if (!waits[0].revents)
                continue;
            // The descriptor is non-blocking, so a request another reader took first gives EAGAIN
            // instead of a wait.
            const ssize_t length = ::read(fuse, buffer.data(), buffer.size());
            if (length < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                continue; // ENOENT: a request taken back
            if (length < ssize_t(sizeof(fuse_in_header)))
                return; // the connection ended
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            answer(in, buffer.data() + sizeof in);
        }
    }
};

HeldFolder::HeldFolder(const std::filesystem::path& folder, std::map<std::string, std::string> files,
                       const std::set<std::string>& unreadable, Holding holding)
    : folder_(folder), server_(new Server)
{
    server_->closesOnly = holding == Holding::closes;
    for (const auto& [path, contents] : files)
        server_->nodes[server_->add(path, contents)].unreadable = unreadable.contains(path);
    std::filesystem::create_directories(folder);
    server_->fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (server_->fuse < 0) {
        reason_ = std::string("cannot open /dev/fuse (") + std::strerror(errno) + ")";
        return;
    }
    // `fd` hands the opened descriptor to the kernel, `rootmode` declares the root a folder, and
    // `allow_other` lets every user look in.
    const std::string options = "fd=" + std::to_string(server_->fuse) +
        ",rootmode=40000,allow_other,user_id=" + std::to_string(::getuid()) +
        ",group_id=" + std::to_string(::getgid());
    if (::mount("parlane-held", folder.c_str(), "fuse.parlane-held", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a file system of our own here (") + std::strerror(errno) + ")";
        return;
    }
    server_->stop = ::eventfd(0, EFD_CLOEXEC);
    // The thread holds the raw pointer; the destructor joins it before deleting the server.
    thread_ = std::thread([server = server_] { server->serve(); });
}

HeldFolder::~HeldFolder()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(server_->mutex);
            server_->ending = true;
        }
        server_->changed.notify_all();
        const std::uint64_t one = 1;
        (void)!::write(server_->stop, &one, sizeof one);
        thread_.join();
        ::close(server_->stop);
    }
    // Closing the kernel's end cuts the connection: what still waits on the folder fails and goes on.
    if (server_->fuse >= 0)
        ::close(server_->fuse);
    // Only a mount that succeeded is undone; MNT_DETACH detaches it even while something still
    // uses it.
    if (reason_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
    delete server_;
}

bool HeldFolder::waitUntilHeld()
{
    std::unique_lock lock(server_->mutex);
    // False when the limit passes with nothing held; under `closesOnly` an unanswered flush
    // counts.
    return server_->changed.wait_for(lock, waitLimit, [this] { return server_->held > 0; });
}

void HeldFolder::release()
{
    {
        std::lock_guard lock(server_->mutex);
        // Calling it again changes nothing.
        server_->released = true;
    }
    server_->changed.notify_all();
}

} // namespace parlane::testing

/*
 * Finds, once per process, a user id the tests can act as, and gives files away or starts
 * processes as that user. Root uses the real ids directly. Anyone else goes through forkMapped,
 * where parent and child take turns over two pipes: the child unshares a user namespace and
 * reports back, the parent runs newuidmap and newgidmap on its pid, then releases it. get()
 * accepts such a candidate only after a probe file is really owned by the subordinate uid.
 */
#include "support/AnotherUser.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

// Passed to posix_spawnp, so the map tools inherit this process's environment unchanged.
extern char** environ;

namespace parlane::testing {

namespace {

constexpr id_t kNobody = 65534;
// The other user's ids inside the namespace of a tester who is not root.
constexpr id_t kMappedOther = 1;

// This user's first subordinate id in `table` (/etc/subuid or /etc/subgid), whose lines read "user:first:count".
std::optional<id_t> firstSubordinate(const char* table)
{
    const uid_t self = ::geteuid();
    std::string name;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A table line may name its owner by login name or by numeric uid, so both forms are found and
    // compared below.
    if (::getpwuid_r(self, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->pw_name;
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':');
        // count is the position of the second colon, and a line with fewer colons is skipped. For
        // example, "me:100000:65536" gives first 2 and count 9, so the start is 100000 and the
        // count is 65536.
        const auto count = first == std::string::npos ? first : line.find(':', first + 1);
        if (count == std::string::npos)
            continue;
        const std::string owner = line.substr(0, first);
        if (owner != name && owner != std::to_string(self))
            continue;
        // stoul throws on text that is no number, and such a line is skipped rather than ending
        // the search. A range of zero ids is skipped too.
        try {
            if (std::stoul(line.substr(count + 1)) >= 1)
                return id_t(std::stoul(line.substr(first + 1, count - first - 1)));
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

bool endedWithSuccess(pid_t child)
{
    int status = 0;
    // Retries when a signal interrupts the wait. Only a normal exit with status 0 counts, so a
    // kill, or an _exit of 125 or 126, is a failure.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runs(std::vector<std::string> arguments)
{
    // argv points into `arguments`, which is held by value, so its strings outlive the spawn and
    // the wait.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    return ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && endedWithSuccess(child);
}

bool transfer(int descriptor, char* byte, bool write)
{
    for (;;) {
        // Moves one byte, repeating after EINTR. End of file (count 0) or any other error gives
        // false, which callers take as the other side having given up.
        const ssize_t count = write ? ::write(descriptor, byte, 1) : ::read(descriptor, byte, 1);
        if (count == 1)
            return true;
        if (count < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

const std::optional<AnotherUser>& AnotherUser::get()
{
    // The lambda runs on the first call only. Its answer, including nothing, is kept for the rest
    // of the process.
    static const std::optional<AnotherUser> user = []() -> std::optional<AnotherUser> {
        if (::geteuid() == 0)
            return AnotherUser(kNobody, kNobody, false);
        const auto uid = firstSubordinate("/etc/subuid");
        const auto gid = firstSubordinate("/etc/subgid");
        if (!uid || !gid)
            return std::nullopt;
        // The tools may be missing, or user namespaces shut: only a file given away tells.
        const AnotherUser candidate(*uid, *gid, true);
        const TempDir dir;
        const auto probe = dir / "probe";
        std::ofstream(probe) << "probe";
        struct stat info {};
        // lstat checks the owner actually recorded, so a giveAway that reported success while
        // leaving the file elsewhere is still refused.
        if (!candidate.giveAway(probe) || ::lstat(probe.c_str(), &info) != 0 || info.st_uid != *uid)
            return std::nullopt;
        return candidate;
    }();
    return user;
}

const char* AnotherUser::skipReason()
{
    return "only root, or a user with subordinate ids (/etc/subuid, /etc/subgid) and newuidmap and newgidmap, can "
           "play another user";
}

pid_t AnotherUser::forkMapped() const
{
    // entered carries the child's word ('u' after unshare, else 'x'); mapped carries the parent's
    // answer ('m' after both maps, else 'x'). O_CLOEXEC keeps these ends out of the spawned map
    // tools.
    int entered[2];
    int mapped[2];
    if (::pipe2(entered, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(mapped, O_CLOEXEC) != 0) {
        ::close(entered[0]);
        ::close(entered[1]);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(entered[0]);
        ::close(mapped[1]);
        // The maps need the child already in its namespace, hence the handshake. The child then
        // waits for 'm' before acting, and exits 125 on anything else, including a closed pipe.
        char said = ::unshare(CLONE_NEWUSER) == 0 ? 'u' : 'x';
        if (!transfer(entered[1], &said, true) || said != 'u' || !transfer(mapped[0], &said, false) || said != 'm')
            ::_exit(125);
        ::close(entered[1]);
        ::close(mapped[0]);
        return 0;
    }
    ::close(entered[1]);
    ::close(mapped[0]);
    char said = 0;
    const std::string pid = std::to_string(child);
    // A child that could not enter has ended: only one that waits is told.
    const bool waits = child > 0 && transfer(entered[0], &said, false) && said == 'u';
    // Inside the namespace, 0 maps to this user's euid or egid and 1 to the subordinate id, one id
    // each. For example, tester 1000 with subordinate 100000 runs "newuidmap pid 0 1000 1 1 100000
    // 1".
    const bool ok = waits &&
        runs({"newuidmap", pid, "0", std::to_string(::geteuid()), "1", std::to_string(kMappedOther),
              std::to_string(uid_), "1"}) &&
        runs({"newgidmap", pid, "0", std::to_string(::getegid()), "1", std::to_string(kMappedOther),
              std::to_string(gid_), "1"});
    said = ok ? 'm' : 'x';
    // Only a child that sent 'u' is still reading mapped, so only it gets the answer; an 'x' makes
    // it exit 125.
    if (waits)
        (void)transfer(mapped[1], &said, true);
    ::close(entered[0]);
    ::close(mapped[1]);
    if (ok)
        return child;
    // On failure the child, told 'x' or already ended, is reaped here so it does not linger.
    if (child > 0)
        (void)endedWithSuccess(child);
    return -1;
}

bool AnotherUser::giveAway(const std::filesystem::path& path) const
{
    if (!namespaced_)
        return ::lchown(path.c_str(), uid_, gid_) == 0;
    const pid_t child = forkMapped();
    if (child == 0)
        ::_exit(::lchown(path.c_str(), kMappedOther, kMappedOther) == 0 ? 0 : 1);
    return child > 0 && endedWithSuccess(child);
}

pid_t AnotherUser::fork() const
{
    const pid_t child = namespaced_ ? forkMapped() : ::fork();
    if (child == 0) {
        const uid_t uid = namespaced_ ? kMappedOther : uid_;
        const gid_t gid = namespaced_ ? kMappedOther : gid_;
        // Groups go first and the gid before the uid, since after setresuid the process may no
        // longer change them. Exit 126 marks this step failing.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
    }
    return child;
}

} // namespace parlane::testing

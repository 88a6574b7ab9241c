#pragma once
// Another user, for tests of what another user's files, sockets and processes get from us. Whoever runs the tests
// plays them: root as the user "nobody" (65534); anyone else as the first of their own subordinate user and group
// ids (/etc/subuid, /etc/subgid), reached through a user namespace that newuidmap and newgidmap map for a child:
// in it the tester is 0 and the subordinate ids are 1.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace parlane::testing {

class AnotherUser {
public:
    // The user this process can play, or nothing (see skipReason()); found once, by giving a file away.
    static const std::optional<AnotherUser>& get();
    static const char* skipReason();

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Makes `path` (a file or folder of ours, or a link, which is not followed) theirs, owner and group, as chown
    // does; false on failure.
    bool giveAway(const std::filesystem::path& path) const;
    // A child process that runs as that user, as fork() returns it: 0 in the child, its id in the parent, -1 when it
    // could not be made. The child makes only calls that are safe after a fork, and ends with _exit.
    pid_t fork() const;

private:
    AnotherUser(uid_t uid, gid_t gid, bool namespaced) : uid_(uid), gid_(gid), namespaced_(namespaced) {}
    // A child in a user namespace mapped as above, root in it; -1 when it could not be made.
    pid_t forkMapped() const;

    uid_t uid_;
    gid_t gid_;
    bool namespaced_;
};

} // namespace parlane::testing

// Runs a command as its child and, once it has ended, prints "peak_kib=<N>": the child's own peak resident memory.
// The kernel counts the spawning process's resident high-water mark at the exec into the child's figure, so a
// large benchmark process cannot measure a small child directly; this small one can. Exits with the child's status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 2;
    }
    std::printf("peak_kib=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

#pragma once
// With PARLANE_TEST_OWN_DISPLAY set (scripts/test sets it and unsets $DISPLAY), each test process that needs X
// starts an Xvfb of its own and points $DISPLAY at it, so X11 tests running side by side never share focus,
// grabs or the active window, and no other test touches a display at all. The server ends with the process: it
// is asked to stop at exit and gets SIGTERM should the process die first. Its screen is 1600x1000, or the
// size PARLANE_TEST_SCREEN gives ("1024x600"; tests of small screens). Without PARLANE_TEST_OWN_DISPLAY, $DISPLAY
// is used as given (under X11TestLock). Main thread, before the display is first opened.

#include "support/FirstLine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parlane::testing {

namespace detail {
class OwnXServer {
public:
    OwnXServer()
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            fault_ = std::string("no pipe for its display number: ") + std::strerror(errno);
            return;
        }
        const char* size = std::getenv("PARLANE_TEST_SCREEN");
        const std::string screen = std::string(size && *size ? size : "1600x1000") + "x24";
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            // The server writes its display number to fd 3 once it accepts connections.
            if (pipe[1] == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(pipe[1], 3);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        if (pid_ < 0)
            fault_ = std::string("no process for it: ") + std::strerror(errno);
        else
            readDisplayNumber(pipe[0]);
        ::close(pipe[0]);
    }
    ~OwnXServer()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    const std::string& display() const { return display_; }
    // Why there is no display: empty when there is one.
    const std::string& fault() const { return fault_; }

private:
    void readDisplayNumber(int from)
    {
        const FirstLine number = firstLine(from);
        if (number.end == FirstLine::End::read) {
            display_ = ":" + number.text;
            return;
        }
        if (number.end == FirstLine::End::timedOut) {
            fault_ = "it did not take connections within " + std::to_string(waitLimit.count()) + " s";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        // Its end closed the pipe before it named a display (the kill only reaches one that wrote nonsense).
        int status = 0;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            fault_ = "Xvfb could not be run (is the xvfb package installed?)";
        else if (WIFEXITED(status))
            fault_ = "it ended with status " + std::to_string(WEXITSTATUS(status)) + " before taking connections";
        else if (WIFSIGNALED(status))
            fault_ = "it was ended by signal " + std::to_string(WTERMSIG(status)) + " before taking connections";
        else
            fault_ = "it named no display";
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string fault_;
};
} // namespace detail

// Starts the process's own X server when asked for (once). A server that was asked for and cannot start ends
// the process, saying why: its X11 tests must fail, not skip.
inline void ensureOwnDisplay()
{
    if (!std::getenv("PARLANE_TEST_OWN_DISPLAY"))
        return;
    static detail::OwnXServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "could not start an Xvfb for this test process: %s\n", server.fault().c_str());
        std::abort();
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
}

} // namespace parlane::testing

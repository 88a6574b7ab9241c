#include "platform/workspace/ProgramStart.h"

#include "platform/files/FileDescriptor.h"

#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace parlane::platform {

namespace {

// In the child, right before the exec: only calls that are safe after a fork. The program starts with no signal
// blocked and SIGPIPE as a program expects it, whatever ours are.
void readyToRun() noexcept
{
    FileDescriptor::closeAllOnExec();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
}

// Tells the parent why the child could not go on, and ends the child.
[[noreturn]] void failInChild(int report) noexcept
{
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

} // namespace

void startsWithNoneOfOurFiles(QProcess& process)
{
    process.setChildProcessModifier(readyToRun);
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    // Made before the fork: the child allocates nothing.
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Closed by the exec: a report that ends empty means the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    FileDescriptor reading(report[0]);
    FileDescriptor writing(report[1]);
    // A child that starts the program and ends at once, so that the program is handed to the system's reaper.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0)
            failInChild(writing.get());
        if (child > 0)
            ::_exit(0);
        readyToRun();
        ::execve(argv[0], argv.data(), environ);
        failInChild(writing.get());
    }
    writing.reset();
    if (middle < 0)
        return false;
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(reading.get(), &error, sizeof error)) < 0 && errno == EINTR) {}
    if (got == 0)
        return true;
    errno = got == ssize_t(sizeof error) ? error : EIO;
    return false;
}

} // namespace parlane::platform

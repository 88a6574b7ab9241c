#include "ProcessFamilies.h"

#include "platform/files/Processes.h"
#include "support/WaitLimit.h"
#include "support/platform/workspace/FolderCgroups.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace parlane::testing::families {

using platform::CgroupTree;
using platform::pseudoTerminalsOf;
using platform::TerminalPast;

namespace {

// In the process that stands for the program: a pseudo-terminal whose master the test holds, outside the family.
std::string gOutsideTerminal;

// The folder of the test's own cgroup tree that the family's processes are in; none: the machine's own cgroups.
std::filesystem::path gScope;

// Where the family is in a cgroup of the test's own, lists the calling process there, as a real cgroup lists what its
// members start.
void joinTheScope()
{
    if (!gScope.empty() && !parlane::testing::FolderCgroups::join(gScope))
        ::_exit(3);
}

} // namespace

pid_t startProcess(const Process& how)
{
    const auto [closed, terminal, master, then] = how;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_DUMPABLE, closed ? 0 : 1);
        joinTheScope();
        // A session leader without a terminal takes the first it opens as its controlling one.
        if (terminal != Terminal::inherited && ::setsid() < 0)
            ::_exit(1);
        if (terminal == Terminal::own) {
            const int host = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (host < 0 || ::grantpt(host) != 0 || ::unlockpt(host) != 0 || ::open(::ptsname(host), O_RDWR) < 0)
                ::_exit(1);
            // The master stays open (closed to the look all the same): with none left the terminal hangs up and
            // the shell dies of SIGHUP at once, a family caught partway through an exit.
        }
        if (terminal == Terminal::outside && ::open(gOutsideTerminal.c_str(), O_RDWR) < 0)
            ::_exit(1);
        if (master && ::posix_openpt(O_RDWR | O_NOCTTY) < 0)
            ::_exit(1);
        if (then)
            then();
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
}

namespace {

// Makes the calling process a terminal's host, whose shell starts the process that returns: the program, leading a
// process group of its own. Once the program has started, the terminal opens a second tab, whose shell is newer than
// the program, which runs `inTheSecondTab` first. Only the program returns, once that has run; the others end with it.
void startFromATerminalsShell(const std::function<void()>& inTheSecondTab)
{
    const auto openTerminal = [] {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            ::_exit(4);
        return master;
    };
    // A shell: the leader of a session of its own, whose controlling terminal is the one `master` is the host of.
    const auto becomeShell = [](int master) {
        const std::string terminal = ::ptsname(master);
        ::close(master);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setsid() < 0 || ::open(terminal.c_str(), O_RDWR) < 0)
            ::_exit(4);
        joinTheScope();
    };
    int started[2];
    int tabReady[2];
    if (::pipe2(started, O_CLOEXEC) != 0 || ::pipe2(tabReady, O_CLOEXEC) != 0)
        ::_exit(4);
    const int master = openTerminal();
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::close(started[0]);
        becomeShell(master);
        const pid_t program = ::fork();
        if (program == 0) {
            ::setpgid(0, 0);
            joinTheScope();
            (void)!::write(started[1], "s", 1);
            ::close(started[1]);
            ::close(tabReady[1]);
            (void)!::read(tabReady[0], &started[1], 1); // a byte, or none where the tab has ended
            ::close(tabReady[0]);
            return;
        }
        ::close(started[1]);
        ::close(tabReady[0]);
        ::close(tabReady[1]);
        int status = 0;
        ::waitpid(program, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    }
    ::close(started[1]);
    char byte = 0;
    if (::read(started[0], &byte, 1) != 1)
        ::_exit(4);
    const int secondMaster = openTerminal();
    const pid_t tab = ::fork();
    if (tab == 0) {
        ::close(tabReady[0]);
        becomeShell(secondMaster);
        if (inTheSecondTab)
            inTheSecondTab();
        (void)!::write(tabReady[1], "t", 1);
        ::close(tabReady[1]);
        for (;;)
            ::pause();
    }
    ::close(tabReady[0]);
    ::close(tabReady[1]);
    int status = 0;
    ::waitpid(shell, &status, 0);
    ::kill(tab, SIGKILL);
    ::waitpid(tab, nullptr, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
}

// Runs the calling process as the program's user: a process of the test's user is closed to the look where the test
// is root.
void becomeTheProgramsUser()
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
    ::prctl(PR_SET_DUMPABLE, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a change of user clears it
}

// Starts, from the test's process, a process in the family's cgroup that is older than the program by a clock tick of
// /proc's and off its line (the program's parent started it, as a subreaper or init takes what a launcher leaves).
// `master`: it holds a terminal.
pid_t startBeforeTheProgram(bool master)
{
    const pid_t pid = startProcess({.master = master, .then = becomeTheProgramsUser});
    const auto stat = pid > 0 ? platform::statOf(pid) : std::nullopt;
    if (!stat)
        return -1;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    while (true) {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        if ((unsigned long long)(now.tv_sec) * ticksPerSecond + now.tv_nsec / (1000000000 / ticksPerSecond) >
            stat->started + 1)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The test's own cgroup tree: made once for the test process.
const parlane::testing::FolderCgroups& ownCgroups()
{
    static const parlane::testing::FolderCgroups cgroups;
    return cgroups;
}

} // namespace

PseudoTerminals lookAt(const Family& family, FamilyRoad road)
{
    gScope = family.scope ? ownCgroups().make(family.scope) : std::filesystem::path();
    // Started before the terminal outside the family is opened, which it would hold too; ends with the look.
    const struct Ending {
        pid_t pid;
        ~Ending()
        {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } older{family.older == Family::Older::none ? 0 : startBeforeTheProgram(family.older == Family::Older::terminal)};
    EXPECT_GE(older.pid, 0) << "no older process for " << family.what;
    const int outside = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int result[2];
    if (outside < 0 || ::grantpt(outside) != 0 || ::unlockpt(outside) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pseudo-terminal or pipe for " << family.what;
        ::close(outside);
        return PseudoTerminals::unknown;
    }
    gOutsideTerminal = ::ptsname(outside);
    ::chmod(gOutsideTerminal.c_str(), 0666); // for the family's processes, whose user the test is not
    const CgroupTree cgroups = ownCgroups().tree();
    const pid_t program = ::fork();
    if (program == 0) {
        ::close(outside);
        // Its cgroup and its terminal taken as the test's user, which may move it and owns the terminal.
        if (!family.cgroup.empty() && !(std::ofstream(family.cgroup + "/cgroup.procs") << ::getpid() << std::flush))
            ::_exit(2);
        if (family.inTerminal && (::setsid() < 0 || ::open(gOutsideTerminal.c_str(), O_RDWR) < 0))
            ::_exit(2);
        becomeTheProgramsUser();
        joinTheScope();
        if (family.fromATerminal)
            startFromATerminalsShell(family.inTheSecondTab);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        family.make();
        TerminalPast past;
        const auto look = [&family, &past, road, &cgroups](std::function<void()> betweenReads) {
            const auto now = std::chrono::steady_clock::now();
            return pseudoTerminalsOf(::getpid(),
                                     family.outOfTime ? now - std::chrono::seconds(1) : now + std::chrono::minutes(1),
                                     {family.settled, &past, std::move(betweenReads), road,
                                      family.scope ? &cgroups : nullptr});
        };
        if (family.since) {
            look({});
            family.since();
        }
        const char byte = char(look(family.betweenReads));
        (void)!::write(result[1], &byte, 1);
        ::_exit(0); // what it started ends with it
    }
    ::close(result[1]);
    char byte = char(-1);
    const bool read = ::read(result[0], &byte, 1) == 1;
    ::close(result[0]);
    ::waitpid(program, nullptr, 0);
    ::close(outside);
    EXPECT_TRUE(read) << family.what;
    return PseudoTerminals(byte);
}

void startOneThatEnds()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int tries = 0; tries < 10000; ++tries) {
        std::string line;
        std::getline(std::ifstream(stat), line);
        if (line.find(") Z ") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::filesystem::path gHeldFile;

void startOneThatIsEnding()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        joinTheScope();
        (void)!::open(gHeldFile.c_str(), O_RDONLY);
        ::_exit(0);
    }
    // Its exit waits with the kernel's flag for an exiting process set, and it is no zombie yet.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (const auto bound = std::chrono::steady_clock::now() + parlane::testing::waitLimit;
         std::chrono::steady_clock::now() < bound;) {
        std::string line;
        std::getline(std::ifstream(stat), line);
        std::istringstream fields(line.substr(std::min(line.size(), line.rfind(')') + 2)));
        std::vector<std::string> values;
        for (std::string field; values.size() < 7 && fields >> field;)
            values.push_back(field);
        if (values.size() == 7 && values[0] != "Z" && (std::stoul(values[6]) & 0x4) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::_exit(6);
}

void startThroughALauncher(const std::function<void()>& then)
{
    int lifeline[2];
    int ready[2];
    if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0)
        return;
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        if (::fork() == 0) {
            ::close(lifeline[1]);
            joinTheScope();
            if (then)
                then();
            if (::posix_openpt(O_RDWR | O_NOCTTY) < 0)
                ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            char byte = 0;
            (void)!::read(lifeline[0], &byte, 1); // until the program's end closes the other side
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::close(lifeline[0]);
    ::close(ready[1]);
    ::waitpid(launcher, nullptr, 0);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

pid_t gStarted = -1;
int gOwnTerminal = -1;

void endTheStarted()
{
    ::kill(gStarted, SIGKILL);
    ::waitpid(gStarted, nullptr, 0);
}

} // namespace parlane::testing::families

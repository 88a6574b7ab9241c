#include "platform/workspace/WindowInspector.h"

#include "platform/async/Worker.h"
#include "support/HeldFolder.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace parlane::platform;
using parlane::testing::HeldFolder;
using parlane::testing::Started;
using parlane::testing::TempDir;
using parlane::testing::waitLimit;
using parlane::testing::waitUntil;

namespace {

auto later()
{
    return std::chrono::steady_clock::now() + std::chrono::minutes(1);
}

struct Descriptors {
    ~Descriptors()
    {
        for (int fd : open)
            ::close(fd);
    }
    std::vector<int> open;
};

// A program's pseudo-terminal is seen among its open files, and the walk of those files has a bound: one held past
// it is not looked for, and the answer is then unknown rather than "none".
TEST(WindowInspector, AProgramsPseudoTerminalIsSeenWithinTheWalksBound)
{
    EXPECT_EQ(holdsPseudoTerminal(::getpid(), later()), false);
    EXPECT_EQ(holdsPseudoTerminal(0x7ffffff0, later()), std::nullopt) << "no such process";

    Descriptors held;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    held.open.push_back(master);
    EXPECT_EQ(holdsPseudoTerminal(::getpid(), later()), true);

    // The same master past the bound: many files before it in the walk, which lists them by number.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = rlim_t(kDescriptorLimit) + 200;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed)
        GTEST_SKIP() << "this machine lets a process open too few files";
    const rlimit raised{std::max(files.rlim_cur, needed), files.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    while (held.open.size() < std::size_t(kDescriptorLimit) + 10) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        held.open.push_back(fd);
    }
    const int late = ::dup3(master, int(needed) - 1, O_CLOEXEC);
    ASSERT_GE(late, 0);
    ::close(master);
    held.open.front() = late;
    EXPECT_EQ(holdsPseudoTerminal(::getpid(), later()), std::nullopt);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

void write(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A look whose program's desktop entries sit in a data folder that answers slowly, or never (a hung network or FUSE
// home folder), ends without them, unknown, and neither it nor the folder holds up the quit (the worker pool's end,
// the inspector's). Once the folder answers, the entries tell.
TEST(WindowInspector, ALookEndsWithoutAFolderThatAnswersSlowlyOrNeverAndTheQuitDoesNotWaitForIt)
{
    constexpr const char* kTermyEntry = "[Desktop Entry]\nExec=termy\nStartupWMClass=termy-window\n"
                                        "Categories=System;TerminalEmulator;\n";
    const RunningApplication app{::getpid(), 0, "Termy-Window", {.windowClass = "Termy-Window", .program = "termy"}};
    const auto look = [&app](DesktopWindowInspector& inspector) {
        return std::make_unique<Started<WindowInside>>(inspector.inspect(app, programRow(app.facts)));
    };
    const auto ended = [](Started<WindowInside>& looking) -> std::optional<WindowInside> {
        if (!waitUntil([&] { return looking.ended(); }, "the look to end while the data folder holds its answer"))
            return std::nullopt;
        return looking.get();
    };
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a folder that answers late" : "a folder that never answers");
        TempDir root;
        HeldFolder held(root / "data", {{"applications/termy.desktop", kTermyEntry}});
        if (!held.unavailable().empty())
            GTEST_SKIP() << held.unavailable();
        auto inspector =
            std::make_unique<DesktopWindowInspector>(nullptr, std::vector<std::filesystem::path>{root / "data"});
        const auto looking = look(*inspector);
        ASSERT_TRUE(held.waitUntilHeld()) << "the entries were never looked for";
        const std::optional<WindowInside> early = ended(*looking);
        ASSERT_TRUE(early) << "the look waits for the folder";
        EXPECT_FALSE(early->describedAsTerminal);
        EXPECT_EQ(early->pseudoTerminals, PseudoTerminals::unknown) << "entries not read leave the look unknown";
        EXPECT_EQ(early->focus, FocusedPart::unknown);
        EXPECT_TRUE(choosePaste(programRow(app.facts), *early).unchecked) << "the paste is told as unsure";

        if (answers) {
            held.release();
            ASSERT_TRUE(inspector->entries().waitForReadings(1, waitLimit)) << "the released folder was not read";
            const std::optional<WindowInside> late = ended(*look(*inspector));
            ASSERT_TRUE(late);
            EXPECT_TRUE(late->describedAsTerminal);
        }
        auto quitting = std::async(std::launch::async, [&inspector] {
            inspector.reset();
            joinWorkers();
        });
        const bool quit = quitting.wait_for(waitLimit) == std::future_status::ready;
        if (!quit)
            held.release(); // so that the test itself ends
        EXPECT_TRUE(quit) << "the inspector's end or the worker pool's waits for the folder";
    }
}

// A process that holds a terminal for a while, a child of ours or that child's child.
class Holder {
public:
    // `depth`: 1 for a child of ours, 2 for its child; `pseudoTerminal`: whether the last one holds a master.
    Holder(int depth, bool pseudoTerminal)
    {
        int ready[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int level = 1; level < depth; ++level)
                if (::fork() != 0) {
                    ::pause();
                    ::_exit(0);
                } else {
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // ends with its parent
                }
            if (pseudoTerminal && ::posix_openpt(O_RDWR | O_NOCTTY) < 0)
                ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A program that starts and ends terminal hosts when told, a child of the test's: a look at it does not depend on how
// the test itself was started (`tests | cat` from a shell makes the test lead a process group with cat in it).
class Program {
public:
    enum Command : char {
        startChild = 'c',          // a process it started holds a terminal
        startGrandchild = 'g',     // a process that one started holds one
        startIdleGrandchild = 'i', // the same, holding none
        startFromAThread = 't',    // a process another thread of it started holds one
        endHost = 'e',             // ends what the last of those started
        openOwn = 'o',             // it holds one itself
    };

    Program()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            serve(ends[1]);
            ::_exit(0);
        }
        ::close(ends[1]);
        socket_ = ends[0];
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        ::close(socket_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }
    // Returns once done.
    void tell(Command command)
    {
        char done = 0;
        ASSERT_EQ(::write(socket_, &command, 1), 1);
        ASSERT_EQ(::read(socket_, &done, 1), 1);
    }

private:
    static void serve(int socket)
    {
        std::unique_ptr<Holder> host;
        std::thread starter;
        std::promise<void> ended;
        char command = 0;
        while (::read(socket, &command, 1) == 1) {
            switch (command) {
            case startChild: host = std::make_unique<Holder>(1, true); break;
            case startGrandchild: host = std::make_unique<Holder>(2, true); break;
            case startIdleGrandchild: host = std::make_unique<Holder>(2, false); break;
            case startFromAThread: {
                std::promise<void> ready;
                starter = std::thread([&ready, &ended] {
                    const Holder started(1, true); // ends with the thread that started it
                    ready.set_value();
                    ended.get_future().wait();
                });
                ready.get_future().wait();
                break;
            }
            case endHost:
                host.reset();
                if (starter.joinable()) {
                    ended.set_value();
                    starter.join();
                }
                break;
            case openOwn: (void)!::posix_openpt(O_RDWR | O_NOCTTY); break;
            default: break;
            }
            (void)!::write(socket, &command, 1);
        }
    }

    pid_t pid_ = -1;
    int socket_ = -1;
};

// A terminal held by a process the program started (a terminal host of its own) is found as one held by the program:
// only the window's own process is not enough.
TEST(WindowInspector, APseudoTerminalOfAProcessTheProgramStartedIsSeen)
{
    Program program;
    const pid_t pid = program.pid();
    EXPECT_EQ(pseudoTerminalsOf(pid, later()), PseudoTerminals::none);
    program.tell(Program::startChild);
    EXPECT_EQ(pseudoTerminalsOf(pid, later()), PseudoTerminals::inChild);
    program.tell(Program::startGrandchild);
    EXPECT_EQ(pseudoTerminalsOf(pid, later()), PseudoTerminals::inChild);
    program.tell(Program::startIdleGrandchild);
    EXPECT_EQ(pseudoTerminalsOf(pid, later(), {.settled = std::chrono::milliseconds(0)}), PseudoTerminals::none)
        << "settled";
    EXPECT_EQ(pseudoTerminalsOf(pid, later()), PseudoTerminals::unknown)
        << "started just now: it may not have opened its terminal yet";
    program.tell(Program::endHost);
    program.tell(Program::openOwn);
    EXPECT_EQ(pseudoTerminalsOf(pid, later()), PseudoTerminals::inProcess);
    EXPECT_EQ(pseudoTerminalsOf(0x7ffffff0, later()), PseudoTerminals::unknown) << "no such process";
    EXPECT_EQ(pseudoTerminalsOf(pid, std::chrono::steady_clock::now() - std::chrono::seconds(1)),
              PseudoTerminals::inProcess)
        << "found before the bound is looked at";
}

// The look that a paste makes remembers a terminal seen in a process the program started: once its host has ended (a
// host between two lives), the family's "none" is unknown, for that program only and as long as it runs.
TEST(WindowInspector, AProgramWhoseStartedProcessHeldATerminalIsUnknownOnceItHoldsNone)
{
    TempDir data;
    std::filesystem::create_directories(data / "applications");
    // A bound no busy machine reaches: what is found, not whether it is found in time.
    DesktopWindowInspector inspector(nullptr, {data.path()}, {.bound = std::chrono::minutes(1)});
    ASSERT_TRUE(inspector.entries().waitForReadings(1, waitLimit));
    Program program;
    const RunningApplication app{program.pid(), 0, "Mystery", {.windowClass = "Mystery", .program = "mystery"}};
    const auto look = [&inspector](const RunningApplication& window) -> std::optional<PseudoTerminals> {
        Started<WindowInside> looking(inspector.inspect(window, programRow(window.facts)));
        if (!waitUntil([&] { return looking.ended(); }, "the look to end"))
            return std::nullopt;
        return looking.get().pseudoTerminals;
    };
    EXPECT_EQ(look(app), PseudoTerminals::none) << "nothing held before";
    program.tell(Program::startChild);
    EXPECT_EQ(look(app), PseudoTerminals::inChild);
    program.tell(Program::endHost);
    EXPECT_EQ(look(app), PseudoTerminals::unknown) << "its host may be starting again";
    EXPECT_EQ(look(app), PseudoTerminals::unknown) << "until a terminal is seen there again, it stays so";
    program.tell(Program::startGrandchild);
    EXPECT_EQ(look(app), PseudoTerminals::inChild);
    program.tell(Program::endHost);
    EXPECT_EQ(look(app), PseudoTerminals::unknown);

    // Another program pays nothing for this one's past.
    const Holder other(1, false);
    const RunningApplication otherApp{other.pid(), 0, "Mystery", app.facts};
    EXPECT_EQ(look(otherApp), PseudoTerminals::none);
}

// A process started by another thread of the program is a child of that thread, in that thread's list.
TEST(WindowInspector, AProcessStartedByAnotherThreadIsInTheFamily)
{
    Program program;
    program.tell(Program::startFromAThread);
    EXPECT_EQ(pseudoTerminalsOf(program.pid(), later()), PseudoTerminals::inChild);
}

// A family with more threads than the machine has processes (a browser's) is read from every process's parent instead
// of each thread's list of children, and what it holds is found the same.
TEST(WindowInspector, AFamilyWithMoreThreadsThanTheMachineHasProcessesIsSeenWhole)
{
    std::size_t processes = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    if (processes > 4000)
        GTEST_SKIP() << "too many processes run here to outnumber them with threads";
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "a terminal in a grandchild" : "none held");
        int result[2];
        ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        if (program == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const Holder host(2, terminal);
            std::vector<std::thread> threads;
            std::promise<void> end;
            const std::shared_future<void> ended = end.get_future().share();
            for (std::size_t i = 0; i <= processes + 64; ++i)
                threads.emplace_back([ended] { ended.wait(); });
            const char found = char(pseudoTerminalsOf(::getpid(), later(), {.settled = std::chrono::milliseconds(0)}));
            end.set_value();
            for (std::thread& thread : threads)
                thread.join();
            (void)!::write(result[1], &found, 1);
            ::_exit(0);
        }
        ::close(result[1]);
        char found = char(-1);
        EXPECT_EQ(::read(result[0], &found, 1), 1);
        ::close(result[0]);
        ::waitpid(program, nullptr, 0);
        EXPECT_EQ(PseudoTerminals(found), terminal ? PseudoTerminals::inChild : PseudoTerminals::none);
    }
}

// The read calls the calling thread has made so far; none where the kernel does not count them.
std::optional<long long> readsSoFar()
{
    std::ifstream io("/proc/thread-self/io");
    for (std::string name; io >> name;) {
        long long count = 0;
        if (io >> count && name == "syscr:")
            return count;
    }
    return std::nullopt;
}

// A program that leads its process group (as a shell's job does) has its group's members that left it looked for among
// the children of the processes it was started from: those that are not of its group (here its parent's other
// children, started after it) are passed over without a read of their files. Reading them would cost a read each; the
// look with them costs less than half of that more than without them, whatever else the machine does meanwhile (the
// lists of children of the processes it was started from grow and shrink with it). No cgroup is read: the machine's
// may hold any number of processes.
TEST(WindowInspector, AGroupLeadersLookReadsNoProcessOffItsLine)
{
    if (!kernelListsChildren() || !readsSoFar())
        GTEST_SKIP() << "the kernel lists no children or counts no reads here";
    constexpr int kOthers = 64;
    static const CgroupTree kNoCgroups;
    int result[2];
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
    // In a process of its own, with one thread: the program's parent, which starts the others too.
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const Holder program(1, false);
        ::setpgid(program.pid(), program.pid());
        const auto readsOfALook = [&program] {
            const long long before = *readsSoFar();
            const PseudoTerminals found = pseudoTerminalsOf(
                program.pid(), later(),
                {.settled = std::chrono::milliseconds(0), .road = FamilyRoad::childrenLists, .cgroups = &kNoCgroups});
            const long long after = *readsSoFar();
            return found == PseudoTerminals::none ? after - before : -1;
        };
        const long long alone = readsOfALook();
        std::vector<std::unique_ptr<Holder>> others;
        for (int i = 0; i < kOthers; ++i)
            others.push_back(std::make_unique<Holder>(1, false));
        const long long counts[] = {alone, readsOfALook()};
        (void)!::write(result[1], counts, sizeof counts);
        ::_exit(0);
    }
    ::close(result[1]);
    long long counts[2] = {-1, -1};
    EXPECT_EQ(::read(result[0], counts, sizeof counts), ssize_t(sizeof counts));
    ::close(result[0]);
    ::waitpid(parent, nullptr, 0);
    const auto [alone, amongOthers] = counts;
    ASSERT_GT(alone, 0) << "the family was seen";
    ASSERT_GT(amongOthers, 0) << "the family was seen";
    EXPECT_LT(amongOthers, alone + kOthers / 2) << alone << " reads alone, " << amongOthers << " among " << kOthers
                                      << " other children of its parent";
}

// Konsole's part is known by the file mapped into the process.
TEST(WindowInspector, KonsolesPartIsSeenAmongTheProcesssMappedFiles)
{
    EXPECT_EQ(hasKonsolePart(::getpid(), later()), false);
    TempDir folder;
    write(folder / "plugins/konsolepart.so", std::string(4096, '\0'));
    const int fd = ::open((folder / "plugins/konsolepart.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(hasKonsolePart(::getpid(), later()), true);
    EXPECT_EQ(hasKonsolePart(::getpid(), std::chrono::steady_clock::now() - std::chrono::seconds(1)), std::nullopt)
        << "the map is not read past the look's bound";
    ::munmap(mapped, 4096);
    EXPECT_EQ(hasKonsolePart(0x7ffffff0, later()), std::nullopt);
}

} // namespace

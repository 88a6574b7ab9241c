#include "platform/workspace/WindowInspector.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace parlane::platform;
using parlane::testing::TempDir;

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

// A desktop entry tells a terminal emulator from anything else; it is found by the window's class (StartupWMClass),
// else by its name, else by the program its Exec runs; a folder earlier in the list wins.
TEST(WindowInspector, TheProgramsDesktopEntrySaysWhetherItIsATerminal)
{
    TempDir home, shared;
    write(home / "applications/org.example.Writer.desktop",
          "[Desktop Entry]\nName=Writer\nExec=writer %F\nCategories=Office;TextEditor;\n");
    write(shared / "applications/org.example.Writer.desktop",
          "[Desktop Entry]\nName=Writer\nExec=writer\nCategories=System;TerminalEmulator;\n");
    write(shared / "applications/termy.desktop",
          "[Desktop Entry]\nExec=termy\nStartupWMClass=termy-window\nCategories=GTK;System;TerminalEmulator;\n"
          "[Desktop Action new]\nCategories=TextEditor;\n");
    write(shared / "applications/kde/shell.desktop",
          "[Desktop Entry]\nExec=env LANG=C /opt/sh/bin/shellwin --new %U\nCategories=Qt;System;TerminalEmulator;\n");
    write(shared / "applications/notes.txt", "[Desktop Entry]\nCategories=TerminalEmulator;\n");
    const std::vector<std::filesystem::path> folders{home.path(), shared.path()};

    struct Case {
        const char* what;
        WindowFacts window;
        bool terminal;
    };
    const Case cases[] = {
        {"by its windows' class", {.windowClass = "Termy-Window", .program = "termy-bin"}, true},
        {"by its name's last part, the user's entry first", {.windowClass = "Writer"}, false},
        {"by the program its Exec runs", {.windowClass = "Sh", .executable = "shellwin"}, true},
        {"not a desktop entry", {.windowClass = "notes"}, false},
        {"no entry", {.windowClass = "Mystery", .executable = "mystery"}, false},
    };
    const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describedAsTerminal(c.window, folders, later), c.terminal);
    }

    // A folder too slow to read by the deadline says nothing; the look goes on to the program's files.
    for (int i = 0; i < 40; ++i)
        write(home / ("applications/other-" + std::to_string(i) + ".desktop"), "[Desktop Entry]\nExec=other\n");
    const WindowFacts termy{.windowClass = "Termy-Window", .program = "termy-bin"};
    EXPECT_FALSE(describedAsTerminal(termy, folders, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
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
    ~Holder()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// A terminal held by a process the program started (a terminal host of its own) is found as one held by the program:
// only the window's own process is not enough.
TEST(WindowInspector, APseudoTerminalOfAProcessTheProgramStartedIsSeen)
{
    Descriptors held;
    EXPECT_EQ(pseudoTerminalsOf(::getpid(), later()), PseudoTerminals::none);
    {
        const Holder child(1, true);
        EXPECT_EQ(pseudoTerminalsOf(::getpid(), later()), PseudoTerminals::inChild);
    }
    {
        const Holder grandchild(2, true);
        EXPECT_EQ(pseudoTerminalsOf(::getpid(), later()), PseudoTerminals::inChild);
    }
    {
        const Holder child(2, false);
        EXPECT_EQ(pseudoTerminalsOf(::getpid(), later(), std::chrono::milliseconds(0)), PseudoTerminals::none)
            << "settled";
        EXPECT_EQ(pseudoTerminalsOf(::getpid(), later()), PseudoTerminals::unknown)
            << "started just now: it may not have opened its terminal yet";
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    held.open.push_back(master);
    EXPECT_EQ(pseudoTerminalsOf(::getpid(), later()), PseudoTerminals::inProcess);
    EXPECT_EQ(pseudoTerminalsOf(0x7ffffff0, later()), PseudoTerminals::unknown) << "no such process";
    EXPECT_EQ(pseudoTerminalsOf(::getpid(), std::chrono::steady_clock::now() - std::chrono::seconds(1)),
              PseudoTerminals::inProcess)
        << "found before the bound is looked at";
}

// Konsole's part is known by the file mapped into the process.
TEST(WindowInspector, KonsolesPartIsSeenAmongTheProcesssMappedFiles)
{
    EXPECT_EQ(hasKonsolePart(::getpid()), false);
    TempDir folder;
    write(folder / "plugins/konsolepart.so", std::string(4096, '\0'));
    const int fd = ::open((folder / "plugins/konsolepart.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(hasKonsolePart(::getpid()), true);
    ::munmap(mapped, 4096);
    EXPECT_EQ(hasKonsolePart(0x7ffffff0), std::nullopt);
}

} // namespace

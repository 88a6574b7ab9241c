#include "platform/workspace/WindowInspector.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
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

// A desktop entry tells a terminal emulator from an editor or a file manager; it is found by the window's class
// (StartupWMClass), else by its name, else by the program its Exec runs; a folder earlier in the list wins.
TEST(WindowInspector, TheProgramsDesktopEntrySaysWhatItIs)
{
    TempDir home, shared;
    write(home / "applications/org.example.Writer.desktop",
          "[Desktop Entry]\nName=Writer\nExec=writer %F\nCategories=Office;TextEditor;\n");
    write(shared / "applications/org.example.Writer.desktop",
          "[Desktop Entry]\nName=Writer\nExec=writer\nCategories=System;TerminalEmulator;\n");
    write(shared / "applications/termy.desktop",
          "[Desktop Entry]\nExec=termy\nStartupWMClass=termy-window\nCategories=GTK;System;TerminalEmulator;\n"
          "[Desktop Action new]\nCategories=TextEditor;\n");
    write(shared / "applications/kde/files.desktop",
          "[Desktop Entry]\nExec=env LANG=C /opt/fm/bin/fileman --new %U\nCategories=Qt;Utility;FileManager;\n");
    write(shared / "applications/notes.txt", "[Desktop Entry]\nCategories=TerminalEmulator;\n");
    const std::vector<std::filesystem::path> folders{home.path(), shared.path()};

    struct Case {
        const char* what;
        WindowFacts window;
        ProgramKind kind;
    };
    const Case cases[] = {
        {"by its windows' class", {.windowClass = "Termy-Window", .program = "termy-bin"}, ProgramKind::terminal},
        {"by its name's last part, the user's entry first", {.windowClass = "Writer"}, ProgramKind::editor},
        {"by the program its Exec runs", {.windowClass = "Fm", .executable = "fileman"}, ProgramKind::editor},
        {"not a desktop entry", {.windowClass = "notes"}, ProgramKind::unknown},
        {"no entry", {.windowClass = "Mystery", .executable = "mystery"}, ProgramKind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describedKind(c.window, folders), c.kind);
    }
}

} // namespace

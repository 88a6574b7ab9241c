#include "platform/workspace/DesktopEntries.h"

#include "support/Fifo.h"
#include "support/HeldFolder.h"
#include "support/TempDir.h"
#include "support/WaitLimit.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

using namespace parlane::platform;
using parlane::testing::HeldFolder;
using parlane::testing::TempDir;
using parlane::testing::waitLimit;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// Writes the file whole under another name first, as a package manager does: a reading never sees half of it.
void install(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    const std::filesystem::path part = file.string() + ".part";
    std::ofstream(part) << text;
    std::filesystem::rename(part, file);
}

constexpr const char* kTerminalEntry = "[Desktop Entry]\nExec=termy\nStartupWMClass=termy-window\n"
                                       "Categories=GTK;System;TerminalEmulator;\n";

// A desktop entry tells a terminal emulator from anything else; it is found by the window's class (StartupWMClass),
// else by its name, else by the program its Exec runs; a folder earlier in the list wins. What was read is what a
// paste finds, and a change of the folders is read again.
TEST(DesktopEntries, TheProgramsEntrySaysWhetherItIsATerminalAndAChangeIsReadAgain)
{
    TempDir home, shared;
    install(home / "applications/org.example.Writer.desktop",
            "[Desktop Entry]\nName=Writer\nExec=writer %F\nCategories=Office;TextEditor;\n");
    install(shared / "applications/org.example.Writer.desktop",
            "[Desktop Entry]\nName=Writer\nExec=writer\nCategories=System;TerminalEmulator;\n");
    install(shared / "applications/termy.desktop",
            std::string(kTerminalEntry) + "[Desktop Action new]\nCategories=TextEditor;\n");
    install(shared / "applications/kde/shell.desktop",
            "[Desktop Entry]\nExec=env LANG=C /opt/sh/bin/shellwin --new %U\nCategories=Qt;System;TerminalEmulator;\n");
    install(shared / "applications/notes.txt", "[Desktop Entry]\nCategories=TerminalEmulator;\n");
    // A FIFO that no one writes to: opened as a file it would hold the reading for ever.
    parlane::testing::makeFifo(shared / "applications/stuck.desktop");

    const DesktopEntries entries({home.path(), shared.path()});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit)) << "the entries were not read (a FIFO holds the reader?)";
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
        {"a FIFO in an entry's place", {.windowClass = "stuck"}, false},
        {"no entry", {.windowClass = "Mystery", .executable = "mystery"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entries.describedAsTerminal(c.window), c.terminal);
    }

    // An entry installed later, and one removed.
    const WindowFacts later{.windowClass = "Later-Term"};
    const auto readAfter = [&entries](auto change) {
        const std::uint64_t before = entries.readings();
        change();
        return entries.waitForReadings(before + 1, waitLimit);
    };
    ASSERT_TRUE(readAfter([&] {
        install(home / "applications/kde/later-term.desktop", "[Desktop Entry]\nCategories=TerminalEmulator;\n");
    })) << "an entry added was not read";
    EXPECT_EQ(entries.describedAsTerminal(later), true);
    ASSERT_TRUE(readAfter([&] { std::filesystem::remove(shared / "applications/termy.desktop"); }))
        << "an entry removed was not read";
    EXPECT_EQ(entries.describedAsTerminal({.windowClass = "Termy-Window"}), false);
    // A data folder without an "applications" folder yet gets one.
    TempDir fresh;
    const DesktopEntries freshEntries({fresh.path()});
    ASSERT_TRUE(freshEntries.waitForReadings(1, waitLimit));
    EXPECT_EQ(freshEntries.describedAsTerminal({.windowClass = "Termy-Window"}), false);
    const std::uint64_t before = freshEntries.readings();
    std::filesystem::create_directories(fresh / "staged/applications");
    install(fresh / "staged/applications/termy.desktop", kTerminalEntry);
    std::filesystem::rename(fresh / "staged/applications", fresh / "applications");
    ASSERT_TRUE(freshEntries.waitForReadings(before + 1, waitLimit)) << "a new applications folder was not read";
    EXPECT_EQ(freshEntries.describedAsTerminal({.windowClass = "Termy-Window"}), true);
}

// Until the entries are read they say nothing; a data folder that never answers (a hung network or FUSE home folder)
// keeps them unread, and their owner still goes at once.
TEST(DesktopEntries, AFolderThatNeverAnswersLeavesThemUnknownAndHoldsNoOneUp)
{
    TempDir root;
    HeldFolder held(root / "data", {{"applications/termy.desktop", kTerminalEntry}});
    if (!held.unavailable().empty())
        GTEST_SKIP() << held.unavailable();
    auto entries = std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{root / "data"});
    ASSERT_TRUE(held.waitUntilHeld()) << "the reader never looked into the folder";
    EXPECT_EQ(entries->describedAsTerminal({.windowClass = "Termy-Window"}), std::nullopt);
    auto going = std::async(std::launch::async, [&entries] { entries.reset(); });
    const bool went = going.wait_for(waitLimit) == std::future_status::ready;
    if (!went)
        held.release(); // so that the test itself ends
    EXPECT_TRUE(went) << "the entries' owner waits for a reader held in the folder";
}

// A run of changes that does not stop (an upgrade, a program rewriting its entry over and over) does not keep an
// entry added meanwhile unread until it ends: the folders are read again while it goes on.
TEST(DesktopEntries, AnEntryAddedDuringALongRunOfChangesIsReadWhileTheRunGoesOn)
{
    TempDir data;
    install(data / "applications/busy.desktop", "[Desktop Entry]\nExec=busy\n");
    const DesktopEntries entries({data.path()});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit));
    std::atomic<bool> stop{false}, ended{false};
    std::atomic<int> changes{0};
    // A change every 20 ms, far less than the folders' settling time, until told or at the wait limit.
    std::thread run([&] {
        const auto end = std::chrono::steady_clock::now() + waitLimit;
        while (!stop && std::chrono::steady_clock::now() < end) {
            install(data / "applications/busy.desktop", "[Desktop Entry]\nExec=busy\nName=" +
                        std::to_string(changes) + "\n");
            ++changes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended = true;
    });
    const WindowFacts termy{.windowClass = "Termy-Window"};
    const bool running = waitUntil([&] { return changes >= 10 || ended; }, "the run of changes to start");
    install(data / "applications/termy.desktop", kTerminalEntry);
    const bool read = waitUntil([&] { return entries.describedAsTerminal(termy) == true || ended; },
                                "the entry added to be read, or the run to end");
    const bool duringTheRun = !ended;
    stop = true;
    run.join();
    ASSERT_TRUE(running);
    EXPECT_TRUE(read);
    EXPECT_TRUE(duringTheRun) << "the entry was read only once the changes stopped";
    EXPECT_EQ(entries.describedAsTerminal(termy), true);
}

// A data folder that is not there at the start (a user's own, made by the first program installed there), or that
// is removed and made again, is read when it comes: its nearest parent that is there is watched for it.
TEST(DesktopEntries, ADataFolderMadeAfterTheStartOrRemovedAndMadeAgainIsRead)
{
    TempDir root;
    const fs::path data = root / "home/.local/share";
    const DesktopEntries entries({data, root / "system"});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit));
    const WindowFacts termy{.windowClass = "Termy-Window"};
    const auto tells = [&](bool terminal) {
        return waitUntil([&] { return entries.describedAsTerminal(termy) == terminal; },
                         terminal ? "the new entry to be read" : "the entry removed to be read");
    };
    EXPECT_EQ(entries.describedAsTerminal(termy), false);
    // Made folder by folder, the entry last.
    install(data / "applications/termy.desktop", kTerminalEntry);
    ASSERT_TRUE(tells(true)) << "a data folder made after the start was not read";
    fs::remove_all(root / "home/.local");
    ASSERT_TRUE(tells(false));
    // Made again whole elsewhere and moved into place.
    install(root / "staged/share/applications/termy.desktop", kTerminalEntry);
    fs::create_directories(root / "home/.local");
    fs::rename(root / "staged/share", data);
    ASSERT_TRUE(tells(true)) << "a data folder made again was not read";
}

// A reading cut short (past the most entries read) does not call what it did not read "no terminal": it answers only
// where no entry left unread could change the answer, an entry read naming the window's class; any other window's
// program is not known. Read whole, the answers are sure again.
TEST(DesktopEntries, AReadingCutShortAnswersOnlyWhatNoUnreadEntryCouldChange)
{
    TempDir first, many, last;
    install(first / "applications/writer.desktop",
            "[Desktop Entry]\nExec=writer\nStartupWMClass=writer-window\nCategories=Office;\n");
    install(first / "applications/shellish.desktop", "[Desktop Entry]\nExec=shellish\nCategories=Utility;\n");
    fs::create_directories(many / "applications");
    for (int i = 0; i < DesktopEntries::kEntryLimit; ++i)
        std::ofstream(many / "applications" / ("filler" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nExec=filler\n";
    install(last / "applications/termy.desktop", kTerminalEntry);

    const DesktopEntries entries({first.path(), many.path(), last.path()});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit));
    struct Case {
        const char* what;
        WindowFacts window;
        std::optional<bool> cut, whole;
    };
    const Case cases[] = {
        {"named by its class in an entry read", {.windowClass = "Writer-Window"}, false, false},
        {"found by its name only", {.windowClass = "Shellish"}, std::nullopt, false},
        {"a terminal behind the cut", {.windowClass = "Termy-Window"}, std::nullopt, true},
        {"no entry", {.windowClass = "Mystery", .executable = "mystery"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entries.describedAsTerminal(c.window), c.cut);
    }
    fs::remove_all(many / "applications");
    ASSERT_TRUE(waitUntil([&] { return entries.describedAsTerminal({.windowClass = "Termy-Window"}) == true; },
                          "the entries to be read whole"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entries.describedAsTerminal(c.window), c.whole);
    }
}

namespace {

// The inotify watches this process holds, over all its inotify descriptors.
int inotifyWatches()
{
    int watches = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(fd.path(), error).string() != "anon_inode:inotify")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            watches += line.starts_with("inotify wd:");
    }
    return watches;
}

} // namespace

// A folder of many subfolders takes no more than the bound of the user's inotify watches, which every program shares;
// the folders past the bound are not watched, so the reading is cut there and says so (as a cut reading does).
TEST(DesktopEntries, TheWatchesAreBoundedAndAReadingPastTheBoundIsCut)
{
    TempDir many, last;
    for (int i = 0; i < DesktopEntries::kWatchLimit + 50; ++i)
        fs::create_directories(many / "applications" / ("folder" + std::to_string(i)));
    install(last / "applications/termy.desktop", kTerminalEntry);
    const int before = inotifyWatches();
    const DesktopEntries entries({many.path(), last.path()});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit));
    EXPECT_LE(inotifyWatches() - before, DesktopEntries::kWatchLimit);
    EXPECT_EQ(entries.describedAsTerminal({.windowClass = "Termy-Window"}), std::nullopt)
        << "a reading past the watches' bound was taken as whole";
}

// An entry whose read fails (a failing disk, a network folder that lost its server) cuts the reading there: it may
// have named any program, so only a window named by its class in an entry read before it is known.
TEST(DesktopEntries, AnEntryThatCannotBeReadCutsTheReading)
{
    TempDir root, later;
    HeldFolder failing(root / "data",
                       {{"applications/a-writer.desktop",
                         "[Desktop Entry]\nExec=writer\nStartupWMClass=writer-window\nCategories=Office;\n"},
                        {"applications/broken.desktop", kTerminalEntry}},
                       {"applications/broken.desktop"});
    if (!failing.unavailable().empty())
        GTEST_SKIP() << failing.unavailable();
    failing.release();
    install(later / "applications/termy.desktop", kTerminalEntry);
    const DesktopEntries entries({root / "data", later.path()});
    ASSERT_TRUE(entries.waitForReadings(1, waitLimit));
    EXPECT_EQ(entries.describedAsTerminal({.windowClass = "Writer-Window"}), false);
    EXPECT_EQ(entries.describedAsTerminal({.windowClass = "Termy-Window"}), std::nullopt)
        << "the reading went on past an entry it could not read and called itself whole";
    EXPECT_EQ(entries.describedAsTerminal({.windowClass = "Mystery"}), std::nullopt);
}

} // namespace

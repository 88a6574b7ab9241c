#include "platform/workspace/DesktopEntries.h"

#include "support/Fifo.h"
#include "support/HeldFolder.h"
#include "support/TempDir.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

using namespace parlane::platform;
using parlane::testing::HeldFolder;
using parlane::testing::TempDir;
using parlane::testing::waitLimit;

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

} // namespace

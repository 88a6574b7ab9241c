/*
 * Tests that DesktopSystemSettings opens the microphone pane by starting a sound settings program
 * chosen from XDG_CURRENT_DESKTOP and what is installed, and that it starts nothing for other
 * addresses. SoundSettingsStandIn puts shell scripts on a PATH of their own; each writes its $0
 * and arguments, a line each, to an "args" file through a temporary file and a rename, so a reader
 * sees either no file or a whole one. Tests read that file back, or check that it never appeared.
 */
#include "platform/log/LogCapture.h"
#include "platform/workspace/SystemSettings.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"


#include <gtest/gtest.h>

#include <fstream>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::turnMainLoopFor;
using parlane::testing::waitUntil;
using parlane::testing::DeferredDeletes;

namespace {

// A PATH holding only stand-in settings programs, each of which writes down its name and arguments.
class SoundSettingsStandIn {
public:
    explicit SoundSettingsStandIn(const std::vector<std::string>& programs)
    {
        const auto args = bin / "args";
        for (const auto& program : programs) {
            const auto script = bin / program;
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" << args.string()
                                  << ".tmp\"\n/bin/mv \"" << args.string() << ".tmp\" \"" << args.string() << "\"\n";
            // Read, write and execute for the owner only, which is enough for the PATH lookup to
            // run the script.
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
    }
    // Delegates with a one-program list.
    explicit SoundSettingsStandIn(const std::string& program) : SoundSettingsStandIn(std::vector{program}) {}
    std::string arguments()
    {
        const auto file = bin / "args";
        // Gives up after the wait limit and returns a text no case expects, so a program that
        // never started fails the comparison instead of blocking the test.
        if (!waitUntil([&] { return std::filesystem::exists(file); }, "the stand-in to write its arguments",
                       DeferredDeletes::run))
            return "(never ran)";
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Does not wait: a caller must first give a started program time to write, as the
    // accessibility test does by turning the main loop.
    bool ran() const { return std::filesystem::exists(bin / "args"); }

    TempDir bin;
    ScopedEnv path{"PATH", bin.path().c_str()};
};

} // namespace

TEST(SystemSettings, MicrophonePaneStartsTheDesktopsSoundSettingsOrAMixer)
{
    struct Case {
        std::string desktop;
        std::vector<std::string> installed;
        std::string started; // the program, then its arguments, a line each
    };
    // Where a desktop's own program is installed it wins over the others, e.g. "ubuntu:GNOME" with
    // systemsettings also present still expects gnome-control-center with "sound"; with no
    // desktop, mate-volume-control is expected ahead of pavucontrol.
    const Case cases[] = {
        {"GNOME", {"gnome-control-center"}, "gnome-control-center\nsound\n"},
        {"KDE", {"systemsettings"}, "systemsettings\nkcm_pulseaudio\n"},
        {"", {"pavucontrol"}, "pavucontrol\n"},
        {"", {"mate-volume-control", "pavucontrol"}, "mate-volume-control\n"},
        {"ubuntu:GNOME", {"systemsettings", "gnome-control-center"}, "gnome-control-center\nsound\n"},
        {"MATE", {"gnome-control-center", "mate-volume-control"}, "mate-volume-control\n"},
        {"XFCE", {"gnome-control-center", "pavucontrol"}, "pavucontrol\n"},
        {"X-Cinnamon", {"gnome-control-center", "cinnamon-settings"}, "cinnamon-settings\nsound\n"},
        {"LXQt", {"pavucontrol", "pavucontrol-qt"}, "pavucontrol-qt\n"},
    };
    for (const auto& [desktop, installed, started] : cases) {
        ScopedEnv session{"XDG_CURRENT_DESKTOP", desktop.c_str()};
        SoundSettingsStandIn standIn(installed);
        EXPECT_TRUE(
            DesktopSystemSettings().open("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"))
            << desktop;
        // $0 is the path PATH lookup found, so the expected text begins with bin plus a slash,
        // e.g. "<bin>/gnome-control-center\nsound\n".
        EXPECT_EQ(standIn.arguments(), (standIn.bin.path() / "").string() + started) << desktop;
    }
}

TEST(SystemSettings, OtherAddressesOpenNothingAndAccessibilityOnlyLogs)
{
    SoundSettingsStandIn standIn("gnome-control-center");
    LogCapture capture;
    DesktopSystemSettings settings;
    for (const char* address : {"", "not an address", "https://example.org/?Privacy_Microphone",
                                "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera",
                                "x-apple.systempreferences:com.apple.other?Privacy_Microphone"})
        EXPECT_FALSE(settings.open(address)) << address;
    // Refusing these addresses logs nothing.
    EXPECT_TRUE(capture.records().empty());
    EXPECT_FALSE(settings.open("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"))
        << "X11 has no program for it";
    settings.promptForAccessibility();
    // The prompt only logs, exactly one message under "SystemSettings".
    EXPECT_EQ(capture.messages("SystemSettings").size(), 1u);
    // A started program would have written its file by the time the loop ran a while.
    turnMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(standIn.ran());
}

TEST(SystemSettings, WithoutASettingsProgramNothingStarts)
{
    TempDir empty;
    ScopedEnv path{"PATH", empty.path().c_str()};
    LogCapture capture;
    EXPECT_FALSE(
        DesktopSystemSettings().open("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"))
        << "so that the caller can say so";
    // With nothing to start, open returns false and logs exactly this one message.
    EXPECT_EQ(capture.messages("SystemSettings"), std::vector<std::string>{"no sound settings program to open"});
}

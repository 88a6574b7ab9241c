#include "app/LaunchAtLogin.h"

#include "platform/files/FileOps.h"
#include "platform/log/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace parlane;
using parlane::platform::LoginItem;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class LaunchAtLoginTest : public ::testing::Test {
protected:
    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    fs::path entry() const { return config / "autostart" / "quorvale.Parlane.desktop"; }
};

struct stat statOf(const fs::path& file)
{
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info;
}

} // namespace

TEST_F(LaunchAtLoginTest, OnWritesOneEntryStartingThisExecutableOffRemovesIt)
{
    EXPECT_EQ(applicationLoginItem().entryFile(), entry());
    EXPECT_TRUE(setLaunchAtLogin(true));
    const auto text = platform::readFile(entry());
    ASSERT_TRUE(text);
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Parlane\nExec=" + LoginItem::execValue(exe) +
                  "\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(text->find("\nExec=" + exe + "\n"), std::string::npos) << "a plain path is written as it is";
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), fs::directory_iterator()), 1);

    // Already enabled: the file is left alone.
    const auto before = statOf(entry());
    EXPECT_TRUE(setLaunchAtLogin(true));
    const auto after = statOf(entry());
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    EXPECT_FALSE(setLaunchAtLogin(false));
    EXPECT_FALSE(fs::exists(entry()));
    platform::LogCapture capture;
    EXPECT_FALSE(setLaunchAtLogin(false));
    EXPECT_TRUE(capture.messages("launch-at-login").empty());
}

TEST_F(LaunchAtLoginTest, OnlyOurRegularVisibleEntryCountsAsEnabled)
{
    const auto item = applicationLoginItem();
    fs::create_directories(entry().parent_path());
    platform::writeFileAtomically(entry(),
                                  "[Desktop Entry]\nType=Application\nName=Parlane\nExec=parlane\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    // Registering over a hidden entry replaces it with a visible one.
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_EQ(platform::readFile(entry())->find("Hidden"), std::string::npos);

    fs::remove(entry());
    fs::create_directory(entry());
    EXPECT_FALSE(item.isEnabled());
    fs::remove(entry());
    platform::writeFileAtomically(config / "autostart" / "other.desktop", "[Desktop Entry]\n");
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(LaunchAtLoginTest, AFailureIsLoggedAndReportedAsTheStateAfter)
{
    // An autostart "folder" that is a file can't take the entry, whoever runs the test.
    platform::writeFileAtomically(config / "autostart", "not a folder");
    platform::LogCapture capture;
    EXPECT_FALSE(setLaunchAtLogin(true));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subsystem, "quorvale.Parlane");
    EXPECT_EQ(records[0].category, "launch-at-login");
    EXPECT_EQ(records[0].level, platform::LogLevel::error);
    EXPECT_EQ(records[0].message.rfind("Could not register the login item: ", 0), 0u) << records[0].message;
}

TEST(LoginItem, ExecValueQuotesAndEscapesAsDesktopEntriesAsk)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/parlane", "/usr/bin/parlane"},           {"/opt/My Apps/parlane", "\"/opt/My Apps/parlane\""},
        {"/opt/100%/parlane", "/opt/100%%/parlane"},        {"/opt/a$b/parlane", "\"/opt/a\\\\$b/parlane\""},
        {"/opt/a\"b/parlane", "\"/opt/a\\\\\"b/parlane\""}, {"/opt/a\\b/parlane", "\"/opt/a\\\\\\\\b/parlane\""},
        {"/opt/it's/parlane", "\"/opt/it's/parlane\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(LoginItem::execValue(path), exec) << path;
    EXPECT_THROW(LoginItem::execValue("/opt/a\nb/parlane"), std::system_error);
}

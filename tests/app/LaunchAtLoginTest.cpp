/*
 * Checks the Linux launch-at-login item. setLaunchAtLogin writes or removes a desktop entry under
 * the config folder given to applicationLoginItem and returns the state that results. isEnabled
 * counts only our own regular, visible entry. A failed write is logged under the launch-at-login
 * category. The LoginItem helpers are tested alone: execValue's quoting, programToStart's choice
 * of an installed copy over a build folder, and installedCandidates' search order.
 */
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

// Each test gets fresh folders, with XDG_CONFIG_HOME pointed at one the item must never touch.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    TempDir config;
    // The folders handed down, not the process's environment, name where the entry goes.
    TempDir elsewhere;
    ScopedEnv xdg{"XDG_CONFIG_HOME", elsewhere.path().c_str()};
    // The item is built from the home folder and `config`, so the entry's location follows these
    // and not the environment.
    const LoginItem item = applicationLoginItem({"/home/someone", config.path(), std::nullopt});
    fs::path entry() const { return config / "autostart" / "quorvale.Parlane.desktop"; }
};

// Zero-initialised with ::stat's result ignored, so a path that can't be read yields all-zero
// fields rather than garbage.
struct stat statOf(const fs::path& file)
{
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info;
}

} // namespace

TEST_F(LaunchAtLoginTest, OnWritesOneEntryStartingThisExecutableOffRemovesIt)
{
    EXPECT_EQ(item.entryFile(), entry());
    EXPECT_TRUE(setLaunchAtLogin(true, item));
    const auto text = platform::readFile(entry());
    ASSERT_TRUE(text);
    // /proc/self/exe links to the running test binary, which is the program the entry is expected
    // to start.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Parlane\nExec=" + LoginItem::execValue(exe) +
                  "\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(text->find("\nExec=" + exe + "\n"), std::string::npos) << "a plain path is written as it is";
    // Exactly one file lands in the autostart folder, and nothing at all lands under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // Already enabled: the file is left alone.
    const auto before = statOf(entry());
    EXPECT_TRUE(setLaunchAtLogin(true, item));
    const auto after = statOf(entry());
    // An atomic rewrite would give a new inode, so an equal inode and modification time show the
    // entry was not rewritten.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // The result is the state afterwards, so turning the item off returns false.
    EXPECT_FALSE(setLaunchAtLogin(false, item));
    EXPECT_FALSE(fs::exists(entry()));
    platform::LogCapture capture;
    // Turning off an item that is already off finds nothing to remove and logs nothing.
    EXPECT_FALSE(setLaunchAtLogin(false, item));
    EXPECT_TRUE(capture.messages("launch-at-login").empty());
}

TEST_F(LaunchAtLoginTest, OnlyOurRegularVisibleEntryCountsAsEnabled)
{
    fs::create_directories(entry().parent_path());
    platform::writeFileAtomically(entry(),
                                  "[Desktop Entry]\nType=Application\nName=Parlane\nExec=parlane\nHidden=true\n");
    // An entry marked Hidden=true does not count as enabled.
    EXPECT_FALSE(item.isEnabled());
    // Registering over a hidden entry replaces it with a visible one.
    EXPECT_TRUE(setLaunchAtLogin(true, item));
    EXPECT_EQ(platform::readFile(entry())->find("Hidden"), std::string::npos);

    fs::remove(entry());
    // A folder at the entry's own path does not count as enabled, and neither does another file
    // beside it.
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
    // false here is the state after the failed attempt, not just a failure flag.
    EXPECT_FALSE(setLaunchAtLogin(true, item));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subsystem, "quorvale.Parlane");
    EXPECT_EQ(records[0].category, "launch-at-login");
    EXPECT_EQ(records[0].level, platform::LogLevel::error);
    // rfind with position 0 matches only at the start, so this is a prefix check on the log
    // message.
    EXPECT_EQ(records[0].message.rfind("Could not register the login item: ", 0), 0u) << records[0].message;
}

TEST(LoginItem, ExecValueQuotesAndEscapesAsDesktopEntriesAsk)
{
    // A space, a quote or a backslash makes the value quoted, and a percent sign is doubled even
    // without quotes. Inside quotes, `$`, `"` and `\` get a backslash, and every backslash is then
    // doubled. For example, /opt/a$b/parlane comes out as "/opt/a\\$b/parlane".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/parlane", "/usr/bin/parlane"},           {"/opt/My Apps/parlane", "\"/opt/My Apps/parlane\""},
        {"/opt/100%/parlane", "/opt/100%%/parlane"},        {"/opt/a$b/parlane", "\"/opt/a\\\\$b/parlane\""},
        {"/opt/a\"b/parlane", "\"/opt/a\\\\\"b/parlane\""}, {"/opt/a\\b/parlane", "\"/opt/a\\\\\\\\b/parlane\""},
        {"/opt/it's/parlane", "\"/opt/it's/parlane\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(LoginItem::execValue(path), exec) << path;
    // A newline in the path can't be written on the Exec line, so execValue throws instead.
    EXPECT_THROW(LoginItem::execValue("/opt/a\nb/parlane"), std::system_error);
}

namespace {

// A program in `bin`: an executable file, with the build folder's resources beside it or an install's
// "../share/quorvale.Parlane", or neither.
enum class Beside { buildResources, installedResources, nothing };

// Creates `bin/parlane` as a small shell script with the given permissions. It can also add a
// `resources` folder beside it, which marks a build folder, or `../share/quorvale.Parlane`, which
// marks an install.
fs::path makeProgram(const fs::path& bin, Beside beside, fs::perms perms = fs::perms::owner_all)
{
    fs::create_directories(bin);
    const fs::path program = bin / "parlane";
    platform::writeFileAtomically(program, "#!/bin/sh\n");
    fs::permissions(program, perms);
    if (beside == Beside::buildResources)
        fs::create_directories(bin / "resources");
    if (beside == Beside::installedResources)
        fs::create_directories(bin / ".." / "share" / "quorvale.Parlane");
    return program;
}

} // namespace

TEST(LoginItem, AProgramRunFromABuildFolderStartsTheFirstInstalledCopy)
{
    TempDir root;
    const fs::path build = makeProgram(root / "build" / "bin", Beside::buildResources);
    const fs::path installed = makeProgram(root / "prefix" / "bin", Beside::installedResources);
    const fs::path other = makeProgram(root / "other" / "bin", Beside::installedResources);
    const fs::path bare = makeProgram(root / "bare", Beside::nothing);
    const fs::path notExecutable = makeProgram(root / "plain" / "bin", Beside::installedResources,
                                               fs::perms::owner_read | fs::perms::owner_write);
    const fs::path anotherBuild = makeProgram(root / "build2" / "bin", Beside::buildResources);
    // A folder named parlane with installed resources beside it is not a program, so it is passed
    // over.
    fs::create_directories(root / "folder" / "bin" / "parlane");
    fs::create_directories(root / "folder" / "share" / "quorvale.Parlane");
    fs::create_directories(root / "links");
    fs::create_symlink(installed, root / "links" / "parlane");

    struct Case {
        const char* name;
        fs::path running;
        std::vector<fs::path> candidates;
        fs::path expected;
    };
    // A missing path, one without installed resources, a file that isn't executable, another
    // build, a folder and a relative path are each skipped before `other` is taken. A link is
    // returned as given, not resolved. With no installed copy the running build is kept, and a
    // running program that is itself installed stays as it is.
    const std::vector<Case> cases{
        {"an installed copy", build, {installed, other}, installed},
        {"past what is not one", build,
         {root / "missing" / "parlane", bare, notExecutable, anotherBuild, root / "folder" / "bin" / "parlane",
          fs::path("prefix/bin/parlane"), other},
         other},
        {"a link to one", build, {root / "links" / "parlane"}, root / "links" / "parlane"},
        {"none: the build folder's own", build, {bare, anotherBuild}, build},
        {"nothing to look at", build, {}, build},
        {"the running program is installed", other, {installed}, other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::programToStart(c.running, c.candidates), c.expected) << c.name;
}

TEST(LoginItem, InstalledCopiesAreLookedForOnThePathThenInTheConfiguredPrefixThenInLocalBin)
{
    // Relative and empty PATH entries are dropped. The configured bin folder and then ~/.local/bin
    // follow the PATH entries.
    ScopedEnv path("PATH", "/opt/a/bin:relative/bin::/usr/bin");
    EXPECT_EQ(LoginItem::installedCandidates("parlane", "/home/someone", "/usr/local/bin"),
              (std::vector<fs::path>{"/opt/a/bin/parlane", "/usr/bin/parlane", "/usr/local/bin/parlane",
                                     "/home/someone/.local/bin/parlane"}));
    // With PATH unset, only the configured bin folder and ~/.local/bin are searched.
    ScopedEnv noPath("PATH", nullptr);
    EXPECT_EQ(LoginItem::installedCandidates("parlane", "/home/someone", "/usr/local/bin"),
              (std::vector<fs::path>{"/usr/local/bin/parlane", "/home/someone/.local/bin/parlane"}));
    // The configured bin folder must be absolute, since relative candidates are never accepted.
    EXPECT_EQ(std::string_view(LoginItem::kConfiguredBinDirectory).substr(0, 1), "/");
}

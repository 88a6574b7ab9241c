// The screens draw with the kit and never reach into the studio shell that builds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(StudioLayeringTest, ScreensIncludeNothingOfTheShellOutsideTheKit)
{
    const std::filesystem::path screens = std::filesystem::path(PARLANE_SOURCE_DIR) / "src/studio/screens";
    ASSERT_TRUE(std::filesystem::is_directory(screens));
    const std::regex include(R"(^\s*#\s*include\s*["<]studio/([^">]+)[">])");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(screens)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (std::regex_search(line, match, include)) {
                const std::string target = match[1];
                EXPECT_TRUE(target.starts_with("kit/") || target.starts_with("screens/"))
                    << entry.path() << ": " << line;
            }
        }
    }
}

} // namespace

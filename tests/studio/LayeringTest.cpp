// Folder = layer: the screens never reach into the studio shell that builds them, and the design kit, below
// every widget folder, reaches into none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(StudioLayeringTest, FoldersIncludeNothingOfTheLayersAboveThem)
{
    struct Rule {
        const char* folder;
        std::vector<std::string> forbidden; // include prefixes
        std::vector<std::string> allowed;   // exceptions under a forbidden prefix
    };
    const std::vector<Rule> rules = {
        {"src/studio/screens", {"studio/"}, {"studio/screens/"}},
        {"src/kit", {"studio/", "app/", "dictation/", "catalog/", "polish/"}, {}},
    };
    // The pattern takes the target of an include line written with quotes or angle brackets,
    // allowing spaces around the '#'. For example, from `  #  include "studio/IconRail.h"` group 1
    // is studio/IconRail.h.
    const std::regex include(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    for (const Rule& rule : rules) {
        const std::filesystem::path folder = std::filesystem::path(PARLANE_SOURCE_DIR) / rule.folder;
        // A missing folder stops the whole test, so a renamed folder cannot pass by scanning
        // nothing.
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch match;
                if (!std::regex_search(line, match, include))
                    continue;
                const std::string target = match[1];
                const auto startsWithAny = [&target](const std::vector<std::string>& prefixes) {
                    for (const std::string& prefix : prefixes)
                        if (target.starts_with(prefix))
                            return true;
                    return false;
                };
                // A target fails only if it starts with a forbidden prefix and with no allowed
                // one. Under src/studio/screens, "studio/IconRail.h" fails, while
                // "studio/screens/DictionaryScreen.h" and "kit/TabOrder.h" pass.
                EXPECT_FALSE(startsWithAny(rule.forbidden) && !startsWithAny(rule.allowed))
                    << entry.path() << ": " << line;
            }
        }
    }
}

} // namespace

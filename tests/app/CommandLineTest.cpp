/*
 * Checks the command-line reader. `parse` accepts only Parlane's own options, while `check` also
 * passes over Qt's options and their values so the whole line is judged before Qt reads it.
 * Requests for help or version are found anywhere on the line. Each table of cases pairs an
 * argument line with either the AfterFirstPaint outcome or the exact refusal sentence, and
 * `expectOutcomes` runs it through the reader under test.
 */
#include "app/CommandLine.h"
#include "app/SoftwareUpdates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

using namespace parlane;
using After = CommandLine::AfterFirstPaint;

namespace {

// Puts "parlane" first as the program name, so the vector has argv's shape and the options start
// at index 1.
std::vector<const char*> line(std::initializer_list<const char*> arguments)
{
    std::vector<const char*> all{"parlane"};
    all.insert(all.end(), arguments);
    return all;
}

struct Case {
    std::vector<const char*> arguments;
    std::variant<After, std::string> outcome;
};

// Each line read by `read` gives its outcome: what happens after the first paint, or the refusal's sentence.
template <class Read>
void expectOutcomes(const std::vector<Case>& cases, Read read)
{
    for (const auto& [arguments, outcome] : cases) {
        const auto parsed = read(arguments);
        // Used only to label failures: the last argument, or "(none)" when the line holds just the
        // program name.
        const std::string shown = arguments.size() > 1 ? arguments.back() : "(none)";
        if (const auto* after = std::get_if<After>(&outcome)) {
            // An ASSERT inside this helper returns from the whole helper, so a failing case also
            // skips the cases after it.
            ASSERT_TRUE(parsed) << shown << ": " << parsed.error();
            EXPECT_EQ(parsed->afterFirstPaint, *after) << shown;
        } else {
            ASSERT_FALSE(parsed) << shown;
            EXPECT_EQ(parsed.error(), std::get<std::string>(outcome));
        }
    }
}

} // namespace

TEST(CommandLine, KnownOptionsAreReadAndAnythingElseIsNamedAsUnknown)
{
    // With both announce and quit given, the outcome is announce. "-ParlaneOpenOnboarding" is
    // accepted and changes nothing. "--quit" is refused because options match whole, not by
    // prefix.
    expectOutcomes({
        {line({}), After::nothing},
        {line({"--quit-after-launch"}), After::quit},
        {line({"--announce-first-paint"}), After::announce},
        {line({"--close-window-after-launch"}), After::closeWindow},
        {line({"--announce-first-paint", "--quit-after-launch"}), After::announce},
        {line({"-ParlaneOpenOnboarding"}), After::nothing},
        {line({"--quit-after-launch", "--bogus"}), std::string("unknown option '--bogus'")},
        {line({"-x"}), std::string("unknown option '-x'")},
        {line({"file.txt"}), std::string("unknown option 'file.txt'")},
        {line({"--quit"}), std::string("unknown option '--quit'")},
    }, [](const auto& arguments) { return CommandLine::parse(arguments); });
}

TEST(CommandLine, TheWholeLineIsCheckedBeforeQtPassingOverQtsOwnOptions)
{
    // Qt options may take a value as the next word ("-platform offscreen") or after '='
    // ("-style=fusion"). A value-taking option left last on the line is refused with its own
    // sentence. "-sync" is not among the options passed over.
    expectOutcomes({
        {line({"-platform", "offscreen", "--quit-after-launch"}), After::quit},
        {line({"--display", ":1", "-name", "p", "-qwindowtitle", "t"}), After::nothing},
        {line({"-style=fusion", "-reverse", "--nograb", "-qmljsdebugger=port:1"}), After::nothing},
        {line({"-platform", "offscreen", "--bogus"}), std::string("unknown option '--bogus'")},
        {line({"-geometry", "10x10", "file.txt"}), std::string("unknown option 'file.txt'")},
        {line({"--announce-first-paint", "-platform"}), std::string("option '-platform' needs a value")},
        {line({"-sync"}), std::string("unknown option '-sync'")},
    }, [](const auto& arguments) { return CommandLine::check(arguments); });
}

TEST(CommandLine, VersionIsAskedForAnywhereOnTheLine)
{
    EXPECT_TRUE(CommandLine::asksForVersion(line({"--quit-after-launch", "--version"})));
    // Only "--version" counts; "-v" is not a short form of it.
    EXPECT_FALSE(CommandLine::asksForVersion(line({"-v"})));
    EXPECT_EQ(CommandLine::versionText(), "Parlane " + SoftwareUpdates::applicationVersion() + "\n");
    EXPECT_NE(CommandLine::helpText("parlane").find("--version"), std::string::npos);
}

TEST(CommandLine, HelpIsAskedForAnywhereOnTheLineAndNamesEveryOptionAndVariable)
{
    EXPECT_TRUE(CommandLine::asksForHelp(line({"--help"})));
    EXPECT_TRUE(CommandLine::asksForHelp(line({"--quit-after-launch", "-h"})));
    EXPECT_FALSE(CommandLine::asksForHelp(line({"--quit-after-launch"})));
    // "--helpme" is not taken as "--help", since the match is on the whole word.
    EXPECT_FALSE(CommandLine::asksForHelp(line({"--helpme"})));

    const std::string help = CommandLine::helpText("parlane");
    EXPECT_TRUE(help.starts_with("Usage: parlane [option]\n"));
    for (const char* word : {"--help", "--announce-first-paint", "--quit-after-launch", "--close-window-after-launch",
                             "-platform", "PARLANE_LIBRARY_DIR", "PARLANE_RESOURCE_DIR", "PARLANE_APPEARANCE",
                             "PARLANE_LOG_LEVEL", "PARLANE_POLISH_PREFIX_CACHE", "PARLANE_POLISH_SPECULATIVE",
                             "PARLANE_POLISH_TIMING", "PARLANE_UI_TEST", "QT_QPA_PLATFORM"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    std::size_t widest = 0;
    // Each pass measures from `at` to the next newline; `end + 1` steps to the start of the
    // following line.
    for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
        end = help.find('\n', at);
        widest = std::max(widest, end - at);
    }
    EXPECT_LE(widest, 120u) << "lines fit a terminal";
}

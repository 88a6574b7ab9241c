#pragma once
// The program's own command line: "--help" and "--version" and the options the scripts, tests and benchmarks
// pass. The whole line is checked before Qt starts (which opens the display, and aborts without one), skipping
// Qt's own options (-platform, -display, ...) with their values; Qt then takes those out, and what it leaves is read
// again for the program's options.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parlane {

// Raises the onboarding sheet at start even in a test host; the start-up chain reads it.
inline constexpr const char* kOpenOnboardingArgument = "-ParlaneOpenOnboarding";

struct CommandLine {
    // What the program does once its studio window has painted its first frame.
    enum class AfterFirstPaint {
        nothing,  // no line, goes on
        announce, // says "studio window painted" on stdout and goes on
        quit,     // says so, then quits as the user's Quit does
        closeWindow // says so, then closes the window as its user would
    };
    AfterFirstPaint afterFirstPaint = AfterFirstPaint::nothing;

    // Whether the arguments (the program's name first) ask for the help text, or the version.
    static bool asksForHelp(std::span<const char* const> arguments);
    static bool asksForVersion(std::span<const char* const> arguments);
    // Reads the arguments left after Qt took its own (the program's name first); an unknown one gives the sentence
    // that says so.
    static std::expected<CommandLine, std::string> parse(std::span<const char* const> arguments);
    // Reads the whole line before Qt has seen it: Qt's own options and their values are passed over.
    static std::expected<CommandLine, std::string> check(std::span<const char* const> arguments);
    // The value of Qt's own option `name` ("platform", "display"), given with one dash or two; none when not given.
    static std::optional<std::string> qtOption(std::span<const char* const> arguments, std::string_view name);
    // What "--help" prints: usage, the options and the environment variables the program reads.
    static std::string helpText(std::string_view program);
    // What "--version" prints: "Parlane <version>".
    static std::string versionText();
};

} // namespace parlane

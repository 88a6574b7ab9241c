/*
 * Reads the program's command line in two passes. check walks the whole line before Qt sees it,
 * drops Qt's own options and the values they take, and hands what remains to parse. parse knows
 * only the after-paint options and the onboarding argument. asksForHelp and asksForVersion look
 * for their words alone, and qtOption reads a Qt option's value from the raw line.
 */
#include "app/CommandLine.h"

#include "app/SoftwareUpdates.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace parlane {

namespace {

struct AfterPaintOption {
    std::string_view name;
    CommandLine::AfterFirstPaint then;
};

// The three spellings parse accepts besides the onboarding argument; each must match the whole
// argument.
constexpr AfterPaintOption kAfterPaintOptions[] = {
    {"--announce-first-paint", CommandLine::AfterFirstPaint::announce},
    {"--quit-after-launch", CommandLine::AfterFirstPaint::quit},
    {"--close-window-after-launch", CommandLine::AfterFirstPaint::closeWindow},
};

// The options Qt 6 (its application classes and the xcb platform) takes out of the line, with one dash or two.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowtitle",
    "title",    "qwindowicon",        "icon",          "session", "name",           "display",  "style",
    "stylesheet", "visual",
};
// Qt options that take no value; check drops each one on its own.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};
// Options whose value follows '=' in the same argument, so they are matched by prefix:
// '-style=fusion' gives the name 'style=fusion', which starts with 'style='.
constexpr std::string_view kQtOptionsWithJoinedValue[] = {"qmljsdebugger=", "style=", "stylesheet="};

// The option's name without its leading dash or two; empty when it is no Qt-style option.
std::string_view qtName(std::string_view argument)
{
    // Tested before the single dash, so '--display' gives 'display' and not '-display'.
    if (argument.starts_with("--"))
        return argument.substr(2);
    if (argument.starts_with('-'))
        return argument.substr(1);
    // A bare word gives empty, and so does a lone '-', so check keeps both as arguments of the
    // program.
    return {};
}

bool holds(std::span<const char* const> arguments, std::initializer_list<std::string_view> names)
{
    // Starts past the program's name; on an empty span it starts at the end and finds nothing.
    // Only whole arguments match, so '--help=x' does not count.
    return std::any_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                       [&](const char* argument) { return std::ranges::find(names, argument) != names.end(); });
}

} // namespace

bool CommandLine::asksForHelp(std::span<const char* const> arguments)
{
    return holds(arguments, {"--help", "-h"});
}

bool CommandLine::asksForVersion(std::span<const char* const> arguments)
{
    return holds(arguments, {"--version"});
}

std::expected<CommandLine, std::string> CommandLine::check(std::span<const char* const> arguments)
{
    // The program's name and every argument that is no Qt option, in their order, for parse.
    std::vector<const char*> left;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Index 0 is the program's name and is never read as an option.
        const std::string_view name = i == 0 ? std::string_view() : qtName(arguments[i]);
        if (name.empty()) {
            left.push_back(arguments[i]);
        } else if (std::ranges::find(kQtOptionsWithValue, name) != std::end(kQtOptionsWithValue)) {
            // The option also takes the next argument, whatever it is: '-display :0 --version'
            // leaves only '--version'. With nothing after it, the whole line is refused.
            if (++i == arguments.size())
                return std::unexpected(fmt::format("option '{}' needs a value", arguments[i - 1]));
        } else if (std::ranges::find(kQtFlags, name) == std::end(kQtFlags) &&
                   std::ranges::none_of(kQtOptionsWithJoinedValue,
                                        [&](std::string_view joined) { return name.starts_with(joined); })) {
            // A dashed argument on none of Qt's lists is kept, so parse can name it as unknown.
            left.push_back(arguments[i]);
        }
    }
    // parse skips left[0], which is still the program's name.
    return parse(left);
}

std::optional<std::string> CommandLine::qtOption(std::span<const char* const> arguments, std::string_view name)
{
    // Stops one short of the end because the value is the next argument, so a trailing option
    // gives none. The first match wins, and the joined form '-platform=xcb' is not read.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (qtName(arguments[i]) == name)
            return arguments[i + 1];
    return std::nullopt;
}

std::expected<CommandLine, std::string> CommandLine::parse(std::span<const char* const> arguments)
{
    CommandLine line;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == kOpenOnboardingArgument)
            continue; // read by the start-up chain
        // Every option is compared, so a repeated option is still known even when it no longer
        // changes the choice.
        bool known = false;
        for (const auto& option : kAfterPaintOptions) {
            if (argument == option.name) {
                // The first one given counts.
                if (line.afterFirstPaint == AfterFirstPaint::nothing)
                    line.afterFirstPaint = option.then;
                known = true;
            }
        }
        // Any other argument, a bare word too, makes the whole line fail.
        if (!known)
            return std::unexpected(fmt::format("unknown option '{}'", argument));
    }
    // With no arguments, afterFirstPaint stays nothing.
    return line;
}

std::string CommandLine::helpText(std::string_view program)
{
    // The doubled braces are fmt's escape for literal braces, so the text shows
    // ${XDG_DATA_HOME:-~/.local/share}.
    return fmt::format(
        "Usage: {} [option]\n"
        "Parlane, private on-device dictation. It runs in the background with its studio window and its key binds;\n"
        "a second start brings the running one's window forward.\n"
        "\n"
        "Options:\n"
        "  -h, --help                   print this help and exit\n"
        "  --version                    print the version and exit\n"
        "  --announce-first-paint       say \"studio window painted\" on stdout once the window has painted\n"
        "  --quit-after-launch          say so, then quit as Quit Parlane does (scripts and benchmarks)\n"
        "  --close-window-after-launch  say so, then close the window and go on running\n"
        "  Qt's own options, such as -platform and -display, are taken as well.\n"
        "\n"
        "Environment:\n"
        "  PARLANE_LIBRARY_DIR          the Library folder (default: ${{XDG_DATA_HOME:-~/.local/share}}/parlane)\n"
        "  PARLANE_RESOURCE_DIR         the folder of the program's resources\n"
        "  PARLANE_APPEARANCE           light or dark, instead of the desktop's choice\n"
        "  PARLANE_LOG_LEVEL            the least level logged on stderr: debug, info, notice (default), warning,\n"
        "                               error or fault\n"
        "  PARLANE_POLISH_PREFIX_CACHE, PARLANE_POLISH_SPECULATIVE\n"
        "                               1 or 0: the local polish engine's prefix cache and speculative decoding\n"
        "  PARLANE_POLISH_TIMING        1: log the timing of each polish run\n"
        "  PARLANE_UI_TEST              run as a test host: an in-memory store, nothing written to the Library\n"
        "  QT_QPA_PLATFORM              Qt's platform plugin (xcb is chosen in a Wayland session)\n",
        program);
}

std::string CommandLine::versionText()
{
    // Ends with a newline so it can be printed as is.
    return "Parlane " + SoftwareUpdates::applicationVersion() + "\n";
}

} // namespace parlane

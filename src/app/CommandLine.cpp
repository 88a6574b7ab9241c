#include "app/CommandLine.h"

#include "app/LaunchChain.h"

#include <fmt/format.h>

namespace parlane {

namespace {

struct AfterPaintOption {
    std::string_view name;
    CommandLine::AfterFirstPaint then;
};

constexpr AfterPaintOption kAfterPaintOptions[] = {
    {"--announce-first-paint", CommandLine::AfterFirstPaint::announce},
    {"--quit-after-launch", CommandLine::AfterFirstPaint::quit},
    {"--close-window-after-launch", CommandLine::AfterFirstPaint::closeWindow},
};

} // namespace

bool CommandLine::asksForHelp(std::span<const char* const> arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

std::expected<CommandLine, std::string> CommandLine::parse(std::span<const char* const> arguments)
{
    CommandLine line;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == kOpenOnboardingArgument)
            continue; // read by the start-up chain
        bool known = false;
        for (const auto& option : kAfterPaintOptions) {
            if (argument == option.name) {
                // The first one given counts.
                if (line.afterFirstPaint == AfterFirstPaint::nothing)
                    line.afterFirstPaint = option.then;
                known = true;
            }
        }
        if (!known)
            return std::unexpected(fmt::format("unknown option '{}'", argument));
    }
    return line;
}

std::string CommandLine::helpText(std::string_view program)
{
    return fmt::format(
        "Usage: {} [option]\n"
        "Parlane, private on-device dictation. It runs in the background with its studio window and its key binds;\n"
        "a second start brings the running one's window forward.\n"
        "\n"
        "Options:\n"
        "  -h, --help                   print this help and exit\n"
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

} // namespace parlane

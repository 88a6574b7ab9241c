#include "platform/keys/PasteChord.h"

#include "ProcessFamilies.h"

#include "platform/workspace/WindowInspector.h"
#include "support/HeldFolder.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <vector>

using namespace parlane::platform;
using namespace parlane::testing::families;

namespace {

const Family kFamilies[] = {
    {"it started nothing", [] {}, false, false},
    {"a terminal in its own process", [] { (void)!::posix_openpt(O_RDWR | O_NOCTTY); }, true, false},
    {"a terminal in a process it started", [] { startProcess({.master = true}); }, true, true},
    {"a process it started long ago, holding none", [] { startProcess(); }, false, false},
    // A terminal's host restarting: the new one may not have opened its terminal yet, the old one has just ended.
    {"a process it started just now, holding none yet", [] { startProcess(); }, true, true,
     std::chrono::minutes(1)},
    {"a process it started that has just ended", startOneThatEnds, true, true},
    // Files closed to it: a process that runs no terminal's shell is passed over, one that may run one is not.
    {"a process closed to it, in the program's own terminal", [] { startProcess({.closed = true}); }, false, false},
    {.what = "a process closed to it, in the terminal the program was started from",
     .make = [] { startProcess({.closed = true}); },
     .mayHold = false,
     .mayHoldInChild = false,
     .inTerminal = true},
    {.what = "a process closed to it, with no terminal, in a program started from a terminal",
     .make = [] { startProcess({.closed = true, .terminal = Terminal::none}); },
     .mayHold = false,
     .mayHoldInChild = false,
     .inTerminal = true},
    {"a terminal's host closed to it, with its shell",
     [] {
         const auto shell = [] { startProcess({.closed = true, .terminal = Terminal::own}); };
         startProcess({.closed = true, .master = true, .then = shell});
     },
     true, true},
    {"a shell closed to it, in a terminal whose master no process of the family holds",
     [] { startProcess({.closed = true, .terminal = Terminal::outside}); }, true, true},
    {"a look out of time", [] { startProcess(); }, true, true, std::chrono::milliseconds(0), true},
    // The family changes while its files are read: what was seen no longer tells.
    {"a process it starts during the look", [] {}, true, true, std::chrono::milliseconds(0), false,
     [] { startProcess(); }},
    {"a process of it that ends during the look", [] { gStarted = startProcess(); }, true, true,
     std::chrono::milliseconds(0), false, endTheStarted},
    // A terminal's host between two lives, where an earlier look saw its terminal: the old host has ended, the new
    // one has none yet however long it has run.
    {"a terminal's host that ended since its terminal was seen", [] { gStarted = startProcess({.master = true}); },
     true, true, std::chrono::milliseconds(0), false, {}, endTheStarted},
    {"a terminal's host restarted since its terminal was seen, the new one has not opened it yet",
     [] { gStarted = startProcess({.master = true}); }, true, true, std::chrono::milliseconds(0), false, {},
     [] {
         endTheStarted();
         startProcess();
     }},
    // Its own terminal, closed (an editor's panel): nothing is left that a host could open again.
    {"a terminal of its own, closed since it was seen",
     [] { gOwnTerminal = ::posix_openpt(O_RDWR | O_NOCTTY); }, false, false, std::chrono::milliseconds(0), false, {},
     [] { ::close(gOwnTerminal); }},
    // A terminal's host started by a launcher that ended keeps what the program has of its own: the process group or
    // session the program, or a process it started, leads.
    {"a terminal's host that left it by a launcher that ended, in the process group it leads",
     [] {
         ::setpgid(0, 0);
         startThroughALauncher();
     },
     true, true},
    {"a terminal's host that left it by a launcher that ended, in the session it leads",
     [] {
         ::setsid();
         startThroughALauncher([] { ::setpgid(0, 0); });
     },
     true, true},
    {"a terminal's host that left it by a launcher that ended, in a process group a process it started leads",
     [] {
         ::setpgid(0, startProcess({.then = [] { ::setpgid(0, 0); }}));
         startThroughALauncher();
     },
     true, true},
    // Not the program's own: the desktop's, a login shell's.
    {"a terminal that left it by a launcher that ended, in a process group and session others lead",
     [] { startThroughALauncher(); }, false, false},
    // A program whose helpers never held a terminal pays nothing for the looks before.
    {"a process it started long ago, holding none, looked at before", [] { startProcess(); },
     false, false, std::chrono::milliseconds(0), false, {}, [] {}},
    // A program started from a terminal's shell shares the terminal's cgroup (the scope a desktop made for the
    // terminal) and not its life: neither the terminal, nor its shell, nor a tab opened after it is the program's.
    {.what = "a program started from a terminal's shell, in the terminal's cgroup",
     .make = [] { startProcess(); },
     .mayHold = false,
     .mayHoldInChild = false,
     .scope = "user.slice/app-terminal-1.scope",
     .fromATerminal = true},
    // What the terminal's other shells start after the program and leave behind (a tmux server, `setsid xterm`)
    // stays in the terminal's cgroup, newer than the program and started from none of its processes.
    {.what = "a program started from a terminal's shell, whose second tab left a terminal's host in the terminal's cgroup",
     .make = [] {},
     .mayHold = false,
     .mayHoldInChild = false,
     .scope = "user.slice/app-terminal-1.scope",
     .fromATerminal = true,
     .inTheSecondTab = [] { startThroughALauncher([] { ::setsid(); }); }},
    {.what = "a program started from a terminal's shell, whose launcher left a terminal's host in its process group",
     .make = [] { startThroughALauncher(); },
     .mayHold = true,
     .mayHoldInChild = true,
     .scope = "user.slice/app-terminal-1.scope",
     .fromATerminal = true},
    // A host a launcher left, which left the program's group and session too, is the program's where the cgroup they
    // share is the program's own (a desktop's scope for one program), not where it is any other (a login session's).
    {.what = "a terminal's host a launcher left, in no group or session of the program's, in its own cgroup",
     .make = [] { startThroughALauncher([] { ::setsid(); }); },
     .mayHold = true,
     .mayHoldInChild = true,
     .scope = "user.slice/app-mystery-2.scope"},
    // A launcher that started a helper, then the program, and ended leaves the helper the oldest of the scope made for
    // it: the scope is the program's all the same.
    {.what = "a terminal's host a launcher left, in its own cgroup, where the launcher that started it left a helper",
     .make = [] { startThroughALauncher([] { ::setsid(); }); },
     .mayHold = true,
     .mayHoldInChild = true,
     .scope = "user.slice/app-mystery-3.scope",
     .older = Family::Older::helper},
    // A program a terminal's shell started and left: it is in the terminal's cgroup, where the terminal holds what it
    // shows, and what another tab left there is not the program's.
    {.what = "a program a terminal's shell started and left, whose second tab left a terminal's host in its cgroup",
     .make = [] { startThroughALauncher([] { ::setsid(); }); },
     .mayHold = false,
     .mayHoldInChild = false,
     .scope = "user.slice/app-terminal-2.scope",
     .older = Family::Older::terminal},
    {.what = "a terminal's host a launcher left, in no group or session of the program's, in a login session's cgroup",
     .make = [] { startThroughALauncher([] { ::setsid(); }); },
     .mayHold = false,
     .mayHoldInChild = false,
     .scope = "user.slice/session-2.scope"},
};

// Where cgroups v2 are mounted; empty where not.
std::string unifiedCgroups()
{
    for (const char* folder : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
        if (std::filesystem::exists(std::string(folder) + "/cgroup.procs"))
            return folder;
    return {};
}

// A terminal's host started by a launcher that ended, and that left the program's process group and session as well,
// is in the family where the cgroup it shares is the program's own (a desktop's scope for one program); not where the
// cgroup is any other (a login session's, the user's manager's).
TEST(PasteChord, AHostThatLeftTheFamilyInTheProgramsOwnCgroupIsSeen)
{
    const std::string unified = unifiedCgroups();
    std::string own;
    for (std::ifstream cgroups("/proc/self/cgroup"); std::getline(cgroups, own) && !own.starts_with("0::/");)
        ;
    if (unified.empty() || !own.starts_with("0::/") || ::geteuid() != 0)
        GTEST_SKIP() << "no cgroup can be made here (cgroups v2 and root are needed)";
    const std::string parent = unified + own.substr(3);
    for (const bool program : {true, false}) {
        const std::string name = std::string(program ? "app-parlane-test-" : "session-parlane-test-") +
            std::to_string(::getpid()) + ".scope";
        const std::string folder = parent + (parent.ends_with('/') ? "" : "/") + name;
        if (::mkdir(folder.c_str(), 0755) != 0)
            GTEST_SKIP() << "no cgroup can be made in " << parent << ": " << std::strerror(errno);
        const Family family{.what = program ? "in the program's own cgroup" : "in a cgroup that is no program's own",
                            .make = [] { startThroughALauncher([] { ::setsid(); }); },
                            .mayHold = program,
                            .mayHoldInChild = program,
                            .cgroup = folder};
        for (const FamilyRoad road : {FamilyRoad::cheaper, FamilyRoad::everyProcess, FamilyRoad::childrenLists}) {
            SCOPED_TRACE(::testing::Message() << name << ", road " << int(road));
            EXPECT_EQ(lookAt(family, road), program ? PseudoTerminals::inChild : PseudoTerminals::none);
        }
        // Empty once the host has seen the program's end.
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return ::rmdir(folder.c_str()) == 0; }, "the cgroup to empty"));
    }
}

// A process of the family that is ending, its files already closed while it still runs (a terminal's host between two
// shells may be caught so), may have held a terminal: the family is not known.
TEST(PasteChord, AFamilyWithAProcessThatIsEndingIsNotKnown)
{
    const parlane::testing::TempDir folder;
    ::chmod(folder.path().c_str(), 0755); // for the family, whose user the test is not
    const parlane::testing::HeldFolder held(folder / "held", {{"file", ""}}, {},
                                            parlane::testing::HeldFolder::Holding::closes);
    if (!held.unavailable().empty())
        GTEST_SKIP() << held.unavailable();
    gHeldFile = folder / "held/file";
    const Family family{"a process it started that is ending", startOneThatIsEnding, true, true};
    for (const FamilyRoad road : {FamilyRoad::cheaper, FamilyRoad::everyProcess, FamilyRoad::childrenLists}) {
        SCOPED_TRACE(::testing::Message() << "road " << int(road));
        EXPECT_EQ(lookAt(family, road), PseudoTerminals::unknown);
    }
}

// Every terminal of today's desktops, by the class (or program) their windows have: the clipboard's chord is
// Ctrl+Shift+V in each, whatever is found inside.
TEST(PasteChord, EveryKnownTerminalPastesWithControlShiftV)
{
    for (const char* name :
         {"Gnome-terminal", "kgx", "org.gnome.Console", "org.gnome.Ptyxis", "sakura", "Roxterm",
          "cool-retro-term", "deepin-terminal", "tabby", "Hyper", "foot", "com.mitchellh.ghostty", "cosmic-term",
          "contour", "rio", "io.elementary.terminal", "Station", "Xfce4-terminal", "kitty", "Alacritty"}) {
        SCOPED_TRACE(name);
        const WindowFacts window{.windowClass = name};
        EXPECT_TRUE(namesSettle(window));
        const PasteChoice choice = choosePaste(window, {.focus = FocusedPart::text});
        EXPECT_EQ(choice.paste.chord, PasteChord::controlShiftV);
        EXPECT_EQ(choice.paste.how, "press Ctrl+Shift+V");
        EXPECT_FALSE(choice.unchecked);
    }
}

// Every shape a window's program can have, against the promises of the paste: where a terminal may have the focus,
// no Ctrl+V (a shell's "insert the next key literally"); where text may have the focus, no chord that pastes only in a
// terminal (or none) is told as pasted; a terminal's chord is told as pasted only in a program it was tried in. And
// where nothing can hold a terminal, plain Ctrl+V, told. What its processes hold is looked at in real families.
TEST(PasteChord, NoShapeOfProgramGetsAControlCharacterInATerminalOrAnUntriedChordToldAsPasted)
{
    struct Program {
        const char* what;
        WindowFacts window;
        bool terminalByEntry = false;
        // Its chords were seen to paste in each of its parts.
        bool tried = false;
    };
    const Program programs[] = {
        {"a program nothing names", {.windowClass = "Mystery", .program = "mystery"}},
        {"a program whose names say it edits", {.windowClass = "Gnome-text-editor", .program = "gnome-text-edit"}},
        {"a terminal by its desktop entry", {.windowClass = "Mystery", .program = "mystery"}, true},
        {"a host tried with its chords (GTK)", {.windowClass = "Geany", .program = "geany"}, false, true},
        {"a host tried with its chords (Konsole's part)", {.windowClass = "kate", .program = "kate"}, false, true},
        {"a host with Konsole's part whose chords all ask (KDevelop)",
         {.windowClass = "kdevelop", .program = "kdevelop"}, false, true},
        {"a host not tried", {.windowClass = "QtCreator", .program = "qtcreator"}},
        {"a host whose terminal takes its keys in a text area", {.windowClass = "Code", .program = "code"}},
        {"a fork of that host nothing names", {.windowClass = "Cursor", .program = "cursor"}},
        {"a window of another computer", {.windowClass = "Mystery"}},
    };
    // Each family read on each road: the lists of children, every process's parent, and the cheaper of the two.
    std::vector<FamilyRoad> roads{FamilyRoad::cheaper, FamilyRoad::everyProcess};
    if (kernelListsChildren())
        roads.push_back(FamilyRoad::childrenLists);
    std::vector<std::tuple<const Family*, FamilyRoad, PseudoTerminals>> families;
    for (const FamilyRoad road : roads)
        for (const Family& family : kFamilies)
            families.emplace_back(&family, road, lookAt(family, road));
    const FocusedPart parts[] = {FocusedPart::terminal, FocusedPart::text, FocusedPart::other, FocusedPart::unknown};
    for (const Program& program : programs) {
        for (const auto& [family, road, pty] : families) {
            for (const bool konsole : {false, true}) {
                for (const FocusedPart part : parts) {
                    const WindowInside inside{part, pty, konsole, program.terminalByEntry};
                    SCOPED_TRACE(::testing::Message()
                                 << program.what << ", " << family->what << " (road " << int(road)
                                 << ", pseudo-terminals " << int(pty) << "), Konsole's part " << konsole << ", focus "
                                 << int(part));
                    const PasteChoice choice = choosePaste(program.window, inside);
                    const bool terminal = program.terminalByEntry || part == FocusedPart::terminal;
                    const bool terminalMayBeFocused =
                        terminal || (family->mayHold && part != FocusedPart::text) ||
                        (part == FocusedPart::text &&
                         (family->mayHoldInChild || (program.window.program == "code" && family->mayHold)));
                    const bool textMayBeFocused = !terminal;
                    if (terminalMayBeFocused) {
                        EXPECT_NE(choice.paste.chord, PasteChord::controlV);
                    }
                    if (textMayBeFocused && choice.paste.chord != PasteChord::controlV &&
                        choice.paste.chord != PasteChord::shiftInsert) {
                        EXPECT_TRUE(choice.unchecked);
                    }
                    if (!program.tried && choice.paste.chord != PasteChord::controlV) {
                        EXPECT_TRUE(choice.unchecked) << "a chord counts as pasting only where it was seen to paste";
                    }
                    if (choice.paste.chord == PasteChord::none) {
                        EXPECT_TRUE(choice.unchecked);
                    }
                    if (choice.unchecked && choice.paste.chord == PasteChord::shiftInsert) {
                        EXPECT_TRUE(choice.paste.viaPrimary()) << "a terminal pastes the primary selection with it";
                    }
                    if (!terminalMayBeFocused && !program.terminalByEntry) {
                        EXPECT_EQ(choice.paste.chord, PasteChord::controlV);
                        EXPECT_FALSE(choice.unchecked);
                    }
                    EXPECT_FALSE(choice.why.empty());
                }
            }
        }
    }
}

// The chords themselves, where a program's shape settles them.
TEST(PasteChord, TheNamesTheFocusedPartAndTheProcessChooseTheChordInThatOrder)
{
    struct Case {
        const char* what;
        WindowFacts window;
        WindowInside inside;
        PasteChord chord;
        std::string_view how;
        bool unchecked = false;
    };
    const WindowFacts kate{.windowClass = "kate", .program = "kate"};
    const WindowFacts kdevelop{.windowClass = "kdevelop", .program = "kdevelop"};
    const WindowFacts mystery{.windowClass = "Mystery", .program = "mystery"};
    const WindowFacts kile{.windowClass = "kile", .program = "kile"};
    const WindowFacts kdeMystery{.windowClass = "kmystery", .program = "kmystery"};
    constexpr std::string_view kEither = "press Ctrl+Shift+V (Ctrl+V outside a terminal)";
    constexpr std::string_view kKonsoleMenu =
        "click Paste in the terminal's right-click menu (press Ctrl+V outside a terminal)";
    const Case cases[] = {
        {"the instance name", {.windowClass = "Mystery", .instance = "sakura"}, {}, PasteChord::controlShiftV,
         "press Ctrl+Shift+V"},
        {"the program, as the kernel cuts its name",
         {.windowClass = "Mystery", .program = "gnome-terminal-"},
         {},
         PasteChord::controlShiftV,
         "press Ctrl+Shift+V"},
        {"the executable", {.executable = "wezterm-gui"}, {}, PasteChord::controlShiftV, "press Ctrl+Shift+V"},
        {"the class before the program", {.windowClass = "Kitty", .program = "code"}, {}, PasteChord::controlShiftV,
         "press Ctrl+Shift+V"},
        {"xterm", {.windowClass = "UXTerm"}, {}, PasteChord::shiftInsert, ""},
        {"Konsole, whose Shift+Insert pastes the clipboard in its find bar too", {.windowClass = "konsole"},
         {.focus = FocusedPart::text}, PasteChord::shiftInsert, "press Ctrl+Shift+V"},
        {"Yakuake, as Konsole", {.windowClass = "yakuake"}, {}, PasteChord::shiftInsert, "press Ctrl+Shift+V"},
        {"rxvt-unicode", {.instance = "urxvt"}, {}, PasteChord::shiftInsert, "press Ctrl+Alt+V"},
        {"Emacs, with a shell in it", {.windowClass = "Emacs", .executable = "emacs-gtk"},
         {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert, "press Shift+Insert"},
        // A terminal whose chords were never tried: the one that pastes in the most terminals and harms none, with the
        // text on the primary selection, told as unchecked.
        {"a terminal by its desktop entry", mystery, {.describedAsTerminal = true}, PasteChord::shiftInsert,
         "press Shift+Insert", true},
        {"a name merely beginning as a known one's, holding nothing", {.program = "gnome-term"},
         {.pseudoTerminals = PseudoTerminals::none}, PasteChord::controlV, "press Ctrl+V"},
        // Kate: its chords were seen to paste in each part.
        {"Kate's terminal focused", kate,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV,
         "press Ctrl+Shift+V"},
        {"Kate's document focused", kate, {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess},
         PasteChord::controlV, "press Ctrl+V"},
        {"Kate with nothing exposed and a terminal open: the chord its terminal pastes with, which its text takes as "
         "nothing (its Shift+Insert is its own paste and its terminal's both, and asks which)",
         kate, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV, kEither, true},
        {"Kate with nothing exposed and no terminal", kate, {.pseudoTerminals = PseudoTerminals::none},
         PasteChord::controlV, "press Ctrl+V"},
        {"Geany with nothing exposed and a terminal open", {.windowClass = "Geany"},
         {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert, kEither, true},
        // Konsole's part where the program's own shortcuts take every chord that pastes there, or were not tried:
        // nothing is posted.
        {"KDevelop's terminal focused", kdevelop,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::none,
         kKonsoleMenu, true},
        {"KDevelop's editor focused", kdevelop,
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlV, "press Ctrl+V"},
        {"Kile, as Kate", kile, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::controlShiftV, kEither,
         true},
        {"an unlisted program with Konsole's part, nothing exposed", kdeMystery,
         {.pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true}, PasteChord::none, kKonsoleMenu,
         true},
        {"an unlisted program with Konsole's part, its terminal focused", kdeMystery,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true},
         PasteChord::none, kKonsoleMenu, true},
        {"an unlisted program with Konsole's part, its editor focused", kdeMystery,
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inProcess, .konsolePart = true},
         PasteChord::controlV, "press Ctrl+V"},
        {"GNOME Builder's terminal, which takes Ctrl+Shift+V as a control character",
         {.windowClass = "gnome-builder", .program = "gnome-builder"},
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         "press Shift+Insert"},
        {"GNOME Builder with nothing exposed: the keys named are those that paste in its parts",
         {.windowClass = "gnome-builder"}, {.pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         "press Shift+Insert (Ctrl+V outside a terminal)", true},
        // Terminals run in a process the window's program started (Visual Studio Code and its forks).
        {"a text area of a program whose child holds a terminal", {.windowClass = "Cursor", .program = "cursor"},
         {.focus = FocusedPart::text, .pseudoTerminals = PseudoTerminals::inChild}, PasteChord::shiftInsert, kEither,
         true},
        {"a terminal part in a program the table does not name", mystery,
         {.focus = FocusedPart::terminal, .pseudoTerminals = PseudoTerminals::inChild}, PasteChord::shiftInsert,
         "press Shift+Insert", true},
        {"a part showing no role, in a program that holds a terminal", mystery,
         {.focus = FocusedPart::other, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         kEither, true},
        {"a listed editor whose focused part shows no role, holding a terminal", {.windowClass = "QtCreator"},
         {.focus = FocusedPart::other, .pseudoTerminals = PseudoTerminals::inProcess}, PasteChord::shiftInsert,
         kEither, true},
        {"a walk of its files that did not finish", mystery, {.pseudoTerminals = PseudoTerminals::unknown},
         PasteChord::shiftInsert, kEither, true},
        {"nothing held", mystery, {.pseudoTerminals = PseudoTerminals::none}, PasteChord::controlV, "press Ctrl+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PasteChoice choice = choosePaste(c.window, c.inside);
        EXPECT_EQ(choice.paste.chord, c.chord);
        EXPECT_EQ(choice.paste.how, c.how);
        EXPECT_EQ(choice.unchecked, c.unchecked);
        if (choice.paste.chord == PasteChord::shiftInsert && c.unchecked) {
            EXPECT_TRUE(choice.paste.viaPrimary());
        }
    }
}

// Terminals whose line is a network or serial connection hold no pseudo-terminal, and most show nothing of their
// terminal on the accessibility bus: each is known by the names its window and process really have (as xprop and
// /proc showed them on Debian 12), and gets the chord seen to paste there, whatever its process family holds and
// whether the bus runs. mlterm's window calls itself xterm, and xterm's row pastes there.
TEST(PasteChord, TerminalsWhoseLineIsANetworkOrSerialConnectionGetTheChordSeenToPasteThere)
{
    struct Case {
        const char* what;
        WindowFacts window;
        // What the look finds with the bus on; off, the focused part is unknown.
        FocusedPart shown;
        // Whether the program's own process holds a pseudo-terminal (pterm's shell is local).
        bool local;
        PasteChord chord;
        std::string_view how;
        bool viaPrimary;
    };
    constexpr std::string_view kPuTTYMenu = "Ctrl+right-click the window and click Paste from CLIPBOARD";
    const Case cases[] = {
        {"PuTTY (ssh, telnet, raw, serial)",
         {.windowClass = "Putty", .instance = "putty", .program = "putty", .executable = "putty"},
         FocusedPart::unknown, false, PasteChord::shiftInsert, kPuTTYMenu, true},
        {"pterm, PuTTY's local terminal",
         {.windowClass = "Pterm", .instance = "pterm", .program = "pterm", .executable = "pterm"},
         FocusedPart::unknown, true, PasteChord::shiftInsert, kPuTTYMenu, true},
        {"gtkterm (a serial line)",
         {.windowClass = "Gtkterm", .instance = "gtkterm", .program = "gtkterm", .executable = "gtkterm"},
         FocusedPart::terminal, false, PasteChord::controlShiftV, "press Ctrl+Shift+V", false},
        // No _NET_WM_PID: only the window's names are known.
        {"x3270 (a 3270 or telnet line)", {.windowClass = "X3270xad", .instance = "x3270"}, FocusedPart::unknown,
         false, PasteChord::shiftInsert, "press Ctrl+V on a 3270 screen", true},
        {"PCManX (telnet)",
         {.windowClass = "PCManX", .instance = "pcmanx", .program = "pcmanx", .executable = "pcmanx"},
         FocusedPart::other, false, PasteChord::shiftInsert, "press Shift+Insert", false},
        {"QTerm (telnet, ssh)",
         {.windowClass = "QTerm", .instance = "qterm", .program = "qterm", .executable = "qterm"},
         FocusedPart::other, false, PasteChord::shiftInsert, "press Shift+Insert", false},
        {"FQTerm (telnet, ssh)",
         {.windowClass = "FQTerm", .instance = "fqterm.bin", .program = "fqterm.bin", .executable = "fqterm.bin"},
         FocusedPart::other, false, PasteChord::shiftInsert, "press Shift+Insert", false},
        {"mlterm, whose window calls itself xterm",
         {.windowClass = "mlterm", .instance = "xterm", .program = "mlterm", .executable = "mlterm"},
         FocusedPart::unknown, true, PasteChord::shiftInsert, "", true},
    };
    // What the look finds in the real families of such programs: nothing started and nothing held, or a terminal
    // in the program's own process.
    const PseudoTerminals remote = lookAt(kFamilies[0]);
    const PseudoTerminals local = lookAt(kFamilies[1]);
    ASSERT_EQ(remote, PseudoTerminals::none);
    ASSERT_EQ(local, PseudoTerminals::inProcess);
    for (const Case& c : cases) {
        const ProgramRow row = programRow(c.window);
        EXPECT_TRUE(namesSettle(row)) << c.what;
        for (const FocusedPart part : {FocusedPart::unknown, c.shown}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", focus " << int(part));
            const PasteChoice choice = choosePaste(row, {.focus = part, .pseudoTerminals = c.local ? local : remote});
            EXPECT_EQ(choice.paste.chord, c.chord);
            EXPECT_EQ(choice.paste.how, c.how);
            EXPECT_EQ(choice.paste.viaPrimary(), c.viaPrimary);
            EXPECT_FALSE(choice.unchecked) << "the chord was seen to paste there";
        }
    }
}

// GNUstep's Terminal takes Ctrl+V and Ctrl+Shift+V as 0x16 and Shift+Insert as Insert's escape sequence, which Debian's
// bash reads as quoted-insert: no chord goes out, whatever is found inside, and the notice says its own keys. Its
// window's class is every GNUstep program's: only its instance and program name tell it.
TEST(PasteChord, GNUstepsTerminalGetsNoChordAndItsOwnKeysAreTold)
{
    const ProgramRow row =
        programRow({.windowClass = "GNUstep", .instance = "Terminal", .program = "Terminal", .executable = "Terminal"});
    EXPECT_TRUE(namesSettle(row));
    for (const FocusedPart part : {FocusedPart::unknown, FocusedPart::terminal, FocusedPart::text, FocusedPart::other}) {
        SCOPED_TRACE(::testing::Message() << "focus " << int(part));
        const PasteChoice choice = choosePaste(
            row, {.focus = part, .pseudoTerminals = PseudoTerminals::inProcess, .describedAsTerminal = true});
        EXPECT_EQ(choice.paste.chord, PasteChord::none);
        EXPECT_EQ(choice.paste.how, std::string_view("press Alt+V"));
        EXPECT_FALSE(choice.paste.viaPrimary());
    }
    EXPECT_FALSE(
        namesKnown({.windowClass = "GNUstep", .instance = "TextEdit", .program = "TextEdit", .executable = "TextEdit"}));
}

// A program whose Ctrl+V is a command of its own gets, whatever is found inside it, the key that pastes there in every
// mode, from the selection that key reads there, under the names its windows and processes have on Debian 12: Vim's
// GUIs (Ctrl+V inserts the next key literally or starts a block selection), Emacs (it scrolls), xedit (next page).
// Geany pastes the clipboard with Shift+Insert in its editor and the primary selection in its terminal: where its
// focused part is not known, that key reads either.
TEST(PasteChord, AProgramWhoseCtrlVIsACommandGetsTheKeyThatPastesThereFromTheSelectionItReads)
{
    struct Case {
        const char* what;
        WindowFacts window;
        std::optional<FocusedPart> part; // none: the names settle it, whatever the part
        PasteChord chord;
        PasteReads reads;
        std::string_view how;
    };
    const WindowFacts geany{.windowClass = "Geany", .instance = "geany", .program = "geany", .executable = "geany"};
    const Case cases[] = {
        {"gvim (GTK)", {.windowClass = "Gvim", .instance = "gvim", .program = "gvim", .executable = "vim.gtk3"}, {},
         PasteChord::shiftInsert, PasteReads::primary, "click Paste in the Edit menu"},
        {"Vim's Motif GUI",
         {.windowClass = "Vim", .instance = "vim", .program = "vim.motif", .executable = "vim.motif"}, {},
         PasteChord::shiftInsert, PasteReads::primary, "click Paste in the Edit menu"},
        {"vim -g", {.windowClass = "Vim", .instance = "vim", .program = "vim", .executable = "vim.gtk3"}, {},
         PasteChord::shiftInsert, PasteReads::primary, "click Paste in the Edit menu"},
        {"Emacs (Lucid)",
         {.windowClass = "Emacs", .instance = "emacs-lucid", .program = "emacs-lucid", .executable = "emacs-lucid"},
         {}, PasteChord::shiftInsert, PasteReads::clipboard, "press Shift+Insert"},
        {"xedit", {.windowClass = "Xedit", .instance = "xedit", .program = "xedit", .executable = "xedit"}, {},
         PasteChord::shiftInsert, PasteReads::primary, ""},
        {"Geany, its part not known", geany, FocusedPart::unknown, PasteChord::shiftInsert, PasteReads::either,
         "press Ctrl+Shift+V (Ctrl+V outside a terminal)"},
        {"Geany's editor", geany, FocusedPart::text, PasteChord::controlV, PasteReads::clipboard, "press Ctrl+V"},
        {"Geany's terminal", geany, FocusedPart::terminal, PasteChord::controlShiftV, PasteReads::clipboard,
         "press Ctrl+Shift+V"},
    };
    for (const Case& c : cases) {
        const ProgramRow row = programRow(c.window);
        EXPECT_EQ(namesSettle(row), !c.part) << c.what;
        std::vector<FocusedPart> parts{FocusedPart::unknown, FocusedPart::terminal, FocusedPart::text};
        if (c.part)
            parts = {*c.part};
        for (const FocusedPart part : parts) {
            SCOPED_TRACE(::testing::Message() << c.what << ", focus " << int(part));
            const PasteChoice choice = choosePaste(row, {.focus = part, .pseudoTerminals = PseudoTerminals::inProcess});
            EXPECT_EQ(choice.paste.chord, c.chord);
            EXPECT_EQ(choice.paste.reads, c.reads);
            EXPECT_EQ(choice.paste.how, c.how);
        }
    }
}

// With nothing looked at inside the window, its names alone choose; only a known terminal or Emacs settles it.
TEST(PasteChord, TheNamesAloneSettleOnlyTerminalsAndEmacs)
{
    EXPECT_TRUE(namesSettle({.windowClass = "XTerm"}));
    EXPECT_TRUE(namesSettle({.windowClass = "Emacs"}));
    EXPECT_FALSE(namesSettle({.windowClass = "kate"}));
    EXPECT_FALSE(namesSettle({.windowClass = "Mystery"}));
    EXPECT_TRUE(namesKnown({.windowClass = "kate"}));
    EXPECT_FALSE(namesKnown({.windowClass = "Mystery"}));

    EXPECT_EQ(pasteByNames({.windowClass = "Mystery"}).paste.chord, PasteChord::controlV);
    const PasteChoice kate = pasteByNames({.windowClass = "kate"});
    EXPECT_EQ(kate.paste.chord, PasteChord::controlShiftV);
    EXPECT_TRUE(kate.unchecked);
}

} // namespace

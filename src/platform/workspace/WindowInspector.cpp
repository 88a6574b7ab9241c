// The window's look on a worker: its desktop entry, its family's terminals (FamilyLook.cpp), Konsole's part, its focus.

#include "platform/workspace/WindowInspector.h"

#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/workspace/AccessibleFocus.h"
#include "platform/workspace/Workspace.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace parlane::platform {

DesktopWindowInspector::DesktopWindowInspector(std::shared_ptr<AccessibleFocus> focus,
                                               std::vector<std::filesystem::path> dataFolders,
                                               InspectorOptions options)
    : focus_(std::move(focus)), entries_(std::move(dataFolders)), bound_(options.bound), settled_(options.settled),
      cgroups_(std::make_shared<const CgroupTree>(std::move(options.cgroups))),
      past_(std::make_shared<TerminalPast>()), timers_(std::make_unique<QObject>())
{
}

DesktopWindowInspector::~DesktopWindowInspector()
{
    lifetime_.end();
}

QCoro::Task<WindowInside> DesktopWindowInspector::inspect(RunningApplication app, ProgramRow row)
{
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row))
        co_return WindowInside{};
    // One bound for the whole look, from its start: a look queued behind other work, or a step that used it up,
    // leaves the later steps unknown.
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    const bool known = namesKnown(row);
    if (!known) {
        const std::optional<bool> described = entries_.describedAsTerminal(app.facts);
        // Entries not read yet (a data folder that answers late, or never), or a reading cut short that an unread
        // entry might change, leave the whole look unknown: the paste takes the road for a part not known, and the
        // person is told.
        if (!described)
            co_return WindowInside{};
        if (*described)
            co_return WindowInside{.describedAsTerminal = true};
    }
    auto look = [focus = focus_, past = past_, cgroups = cgroups_, settled = settled_, pid = app.processIdentifier,
                 known, deadline] {
        WindowInside inside;
        inside.pseudoTerminals =
            pseudoTerminalsOf(pid, deadline, {.settled = settled, .past = past.get(), .cgroups = cgroups.get()});
        if (inside.pseudoTerminals != PseudoTerminals::none && !known)
            inside.konsolePart = hasKonsolePart(pid, deadline);
        if (focus)
            inside.focus = focus->find(pid, deadline);
        return inside;
    };
    co_return co_await onWorker(look);
}

void DesktopWindowInspector::learn(const RunningApplication& app, std::function<bool()> stillInFront)
{
    const ProgramRow row = programRow(app.facts);
    // Only what a paste would look at: not a terminal by its names or its desktop entry, nor this program.
    if (app.processIdentifier <= 0 || app.facts.program.empty() || namesSettle(row) ||
        Workspace::isCurrentProcess(app) || (!namesKnown(row) && entries_.describedAsTerminal(app.facts) == true))
        return;
    lookToLearn(app.processIdentifier, std::move(stillInFront), kLooksAgain);
}

void DesktopWindowInspector::lookToLearn(pid_t pid, std::function<bool()> stillInFront, int again)
{
    ++learning_;
    startOnWorker([this, guard = lifetime_.guard(), past = past_, cgroups = cgroups_, settled = settled_, pid,
                   deadline = std::chrono::steady_clock::now() + bound_, stillInFront = std::move(stillInFront),
                   again]() mutable {
        const FamilyFinding finding =
            lookAtFamily(pid, deadline, {.settled = settled, .past = past.get(), .cgroups = cgroups.get()});
        postToMain([this, guard, pid, finding, stillInFront = std::move(stillInFront), again]() mutable {
            if (!guard)
                return;
            if (finding.settlesIn && again > 0 && stillInFront) {
                // A little after the last of them has settled, by the clock ticks /proc counts in.
                QTimer::singleShot(*finding.settlesIn + std::chrono::milliseconds(50), timers_.get(),
                                   [this, pid, stillInFront = std::move(stillInFront), again]() mutable {
                                       --learning_;
                                       if (stillInFront())
                                           lookToLearn(pid, std::move(stillInFront), again - 1);
                                   });
                return;
            }
            --learning_;
        });
    });
}

std::optional<bool> hasKonsolePart(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const std::string file = "/proc/" + std::to_string(pid) + "/maps";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    constexpr std::string_view kParts[] = {"/konsolepart.so", "/libkonsoleprivate.so"};
    // A name may straddle two pieces: the end of one piece is kept before the next.
    constexpr std::size_t kKept = 32;
    std::string text;
    std::size_t total = 0;
    char piece[64 * 1024];
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return false;
        total += std::size_t(count);
        if (total > kMapBytes)
            return std::nullopt;
        text.erase(0, text.size() > kKept ? text.size() - kKept : 0);
        text.append(piece, std::size_t(count));
        for (std::string_view part : kParts)
            if (text.find(part) != std::string::npos)
                return true;
    }
}

} // namespace parlane::platform

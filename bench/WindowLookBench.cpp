// A whole look inside the window a text is pasted into, for a program the table of known programs does not know: its
// desktop entry (among the machine's own and a thousand more), its pseudo-terminals, its map of files (it holds a
// pseudo-terminal, so that the look reads it), no accessibility bus. One look alone, and ten at once as ten quick
// pastes make them. The figure: the longest look against the look's bound (goal: at most 1×). And the look at the
// processes of a program's family alone, whose cost follows the family, on the road that reads less; and a program
// leading its process group among many processes.
#include "platform/keys/PasteChord.h"
#include "platform/workspace/WindowInspector.h"
#include "support/RunUntilFinished.h"
#include "support/TempDir.h"
#include "support/WaitLimit.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace parlane;
using Seconds = std::chrono::duration<double>;

QCoro::Task<double> timedLook(platform::DesktopWindowInspector& inspector, platform::RunningApplication app)
{
    const auto start = std::chrono::steady_clock::now();
    auto looking = inspector.inspect(app, platform::programRow(app.facts));
    const platform::WindowInside inside = co_await std::move(looking);
    benchmark::DoNotOptimize(inside);
    co_return Seconds(std::chrono::steady_clock::now() - start).count();
}

QCoro::Task<double> longestOf(platform::DesktopWindowInspector& inspector, platform::RunningApplication app, int looks)
{
    std::vector<QCoro::Task<double>> started;
    for (int i = 0; i < looks; ++i)
        started.push_back(timedLook(inspector, app));
    double longest = 0;
    for (auto& look : started)
        longest = std::max(longest, co_await std::move(look));
    co_return longest;
}

void BM_WindowLook(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const int atOnce = int(state.range(0));

    const parlane::testing::TempDir data;
    std::filesystem::create_directories(data / "applications/vendor");
    for (int i = 0; i < 1000; ++i)
        std::ofstream(data / ("applications/vendor/org.example.App" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nName=App\nExec=app" << i << " %U\nCategories=Utility;\n";
    std::vector<std::filesystem::path> folders{data.path()};
    for (const char* shared : {"/usr/local/share", "/usr/share"})
        folders.emplace_back(shared);
    platform::DesktopWindowInspector inspector(nullptr, folders);
    if (!inspector.entries().waitForReadings(1, parlane::testing::waitLimit)) {
        state.SkipWithError("the desktop entries were not read");
        return;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const platform::RunningApplication app{::getpid(),
                                           0,
                                           "Mystery",
                                           {.windowClass = "Mystery", .program = "mystery", .executable = "mystery"}};

    double longest = 0;
    for (auto _ : state) {
        const double look = bench::runUntilFinished(longestOf(inspector, app, atOnce));
        state.SetIterationTime(look);
        longest = std::max(longest, look);
    }
    if (master >= 0)
        ::close(master);
    const double bound = Seconds(platform::DesktopWindowInspector::kBound).count();
    bench::printRatio(atOnce == 1 ? "window_look_vs_bound" : "ten_window_looks_vs_bound", longest / bound, "<=", 1.0,
                      "longest whole look " + std::to_string(longest * 1000) + " ms");
}

BENCHMARK(BM_WindowLook)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Processes that idle until they are ended, or until the process that started them ends.
class Idlers {
public:
    // `then`: what each runs first, in the process itself (it may start processes of its own).
    explicit Idlers(int count, void (*then)(int) = nullptr)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (then)
                    then(i);
                for (;;)
                    ::pause();
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    Idlers(const Idlers&) = delete;
    Idlers& operator=(const Idlers&) = delete;
    ~Idlers()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    pid_t first() const { return pids_.empty() ? -1 : pids_.front(); }
    std::size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// An ordinary program's window (a browser's): a few helpers, none holding a terminal.
void browser(int)
{
    static Idlers* helpers = new Idlers(6); // ends with the process
    (void)helpers;
}

// The same, leading a process group of its own, as a program a shell started does.
void browserLeadingItsGroup(int)
{
    ::setpgid(0, 0);
    browser(0);
}

// A shell that started such a program: its one child.
void shellWithALeader(int)
{
    static Idlers* job = new Idlers(1, browserLeadingItsGroup);
    (void)job;
}

// Another program with two thousand processes of its own (a build's).
void twoThousandOfItsOwn(int)
{
    static Idlers* workers = new Idlers(2000);
    (void)workers;
}

// The children of process `pid` that its first thread started.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;)
        children.push_back(child);
    return children;
}

// Waits until `condition` holds; whether it does. Bounded against a hang by the ceiling of work that goes on: two
// thousand processes start and end slowly on a busy machine.
template <typename Condition>
bool waitUntil(Condition&& condition)
{
    const auto bound = std::chrono::steady_clock::now() + parlane::testing::workCeiling;
    while (!condition() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Whether process `pid` sleeps (as an idler does once it has started).
bool sleeping(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto named = line.rfind(')');
    return named != std::string::npos && line.compare(named, 3, ") S") == 0;
}

// Whether process `pid` exists, reaped or not.
bool running(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Waits until process `pid` has started `count` children and each of them idles; whether it has.
bool waitForChildren(pid_t pid, std::size_t count)
{
    return waitUntil([pid, count] {
        const std::vector<pid_t> children = childrenOf(pid);
        return children.size() >= count && std::ranges::all_of(children, sleeping);
    });
}

// A program whose family has fifty processes: five helpers, each with nine of its own.
void nineHelpers(int)
{
    static Idlers* helpers = new Idlers(9);
    (void)helpers;
}
void largeFamily(int)
{
    static Idlers* helpers = new Idlers(5, nineHelpers);
    (void)helpers;
}

// A whole look and what it found of the family's pseudo-terminals.
QCoro::Task<std::pair<double, platform::PseudoTerminals>> timedFinding(platform::DesktopWindowInspector& inspector,
                                                                      platform::RunningApplication app)
{
    const auto start = std::chrono::steady_clock::now();
    auto looking = inspector.inspect(app, platform::programRow(app.facts));
    const platform::WindowInside inside = co_await std::move(looking);
    co_return std::pair(Seconds(std::chrono::steady_clock::now() - start).count(), inside.pseudoTerminals);
}

// Adds the times of `looks` whole looks to `times`.
void addLooks(platform::DesktopWindowInspector& inspector, const platform::RunningApplication& app, int looks,
              std::vector<double>& times)
{
    for (int i = 0; i < looks; ++i)
        times.push_back(bench::runUntilFinished(timedLook(inspector, app)));
}

// Adds the times of `looks` looks at the family of process `pid` alone, as a whole look makes it, to `times`.
void addFamilyLooks(pid_t pid, int looks, std::vector<double>& times)
{
    for (int i = 0; i < looks; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(platform::pseudoTerminalsOf(pid, start + platform::DesktopWindowInspector::kBound));
        times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    }
}

double median(std::vector<double> times)
{
    std::ranges::sort(times);
    return times[times.size() / 2];
}

double medianLook(platform::DesktopWindowInspector& inspector, const platform::RunningApplication& app, int looks)
{
    std::vector<double> times;
    addLooks(inspector, app, looks, times);
    return median(std::move(times));
}

// The application, and an inspector whose desktop entries (none) are read.
struct Looking {
    bool ready() const { return inspector.entries().waitForReadings(1, parlane::testing::waitLimit); }

    int argc = 1;
    char name[sizeof "parlane_bench"] = "parlane_bench";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    const parlane::testing::TempDir data;
    const bool made = std::filesystem::create_directories(data / "applications");
    platform::DesktopWindowInspector inspector{nullptr, {data.path()}};
};

// A whole look at an ordinary program's window, with and without two thousand processes of no relation to it on the
// machine: its cost follows the family, not the machine (goal: at most 1.2×). And the look at a family of fifty.
void BM_WindowLookAmongProcesses(benchmark::State& state)
{
    Looking looking;
    if (!looking.ready()) {
        state.SkipWithError("the desktop entries were not read");
        return;
    }
    platform::DesktopWindowInspector& inspector = looking.inspector;
    const platform::WindowFacts facts{.windowClass = "Mystery", .program = "mystery", .executable = "mystery"};
    const Idlers window(1, browser);
    const Idlers family(1, largeFamily);
    const Idlers shell(1, shellWithALeader);
    const Idlers sibling(1, browserLeadingItsGroup);
    // Helpers count as settled once they have run a second.
    std::this_thread::sleep_for(platform::FamilyLook{}.settled + std::chrono::milliseconds(200));
    const platform::RunningApplication ordinary{window.first(), 0, "Mystery", facts};
    const platform::RunningApplication fifty{family.first(), 0, "Mystery", facts};
    if (!waitForChildren(shell.first(), 1)) {
        state.SkipWithError("the shell's program did not start");
        return;
    }
    const platform::RunningApplication leading{childrenOf(shell.first()).front(), 0, "Mystery", facts};
    const platform::RunningApplication leadingSiblings{sibling.first(), 0, "Mystery", facts};

    constexpr int kLooks = 41;
    double alone = 0;
    double among = 0;
    double ofFifty = 0;
    double leaderAlone = 0;
    double leaderAmong = 0;
    double siblingsAlone = 0;
    double amongSiblings = 0;
    double familyAlone = 0;
    double familyAmong = 0;
    for (auto _ : state) {
        alone = medianLook(inspector, ordinary, kLooks);
        siblingsAlone = medianLook(inspector, leadingSiblings, kLooks);
        {
            const Idlers unrelated(2000);
            among = medianLook(inspector, ordinary, kLooks);
            amongSiblings = medianLook(inspector, leadingSiblings, kLooks);
        }
        // In turns, so that what else the machine does falls on both alike.
        std::vector<double> withoutThem;
        std::vector<double> amongThem;
        std::vector<double> familyWithoutThem;
        std::vector<double> familyAmongThem;
        for (int turn = 0; turn < 10; ++turn) {
            addLooks(inspector, leading, kLooks / 2, withoutThem);
            addFamilyLooks(leading.processIdentifier, kLooks / 2, familyWithoutThem);
            std::vector<pid_t> itsOwn;
            {
                const Idlers build(1, twoThousandOfItsOwn);
                if (!waitForChildren(build.first(), 2000)) {
                    state.SkipWithError("the other program's processes did not start");
                    return;
                }
                itsOwn = childrenOf(build.first());
                addLooks(inspector, leading, kLooks / 2, amongThem);
                addFamilyLooks(leading.processIdentifier, kLooks / 2, familyAmongThem);
            }
            // Its processes, ended with it, are init's until init has reaped them. Counted by their own ids: other
            // programs on the machine leave orphans to init too.
            if (!waitUntil([&] { return std::ranges::none_of(itsOwn, running); })) {
                state.SkipWithError("init did not reap the other program's processes");
                return;
            }
        }
        leaderAlone = median(std::move(withoutThem));
        leaderAmong = median(std::move(amongThem));
        familyAlone = median(std::move(familyWithoutThem));
        familyAmong = median(std::move(familyAmongThem));
        ofFifty = medianLook(inspector, fifty, kLooks);
        state.SetIterationTime(among);
    }
    bench::printRatio("window_look_among_2000_processes_vs_alone", among / alone, "<=", 1.2,
                      "median look " + std::to_string(among * 1000) + " ms among them, " +
                          std::to_string(alone * 1000) + " ms without");
    // A program a shell started leads its process group: the group's members that left the family are found among
    // the children of the processes the program was started from (any of them may be the subreaper that took them),
    // not among the machine's.
    bench::printRatio("window_look_of_a_group_leader_among_2000_processes_vs_alone", leaderAmong / leaderAlone, "<=",
                      1.2,
                      "median look " + std::to_string(leaderAmong * 1000) + " ms among another program's, " +
                          std::to_string(leaderAlone * 1000) + " ms without");
    // Its family alone, without the look's hand-over to a worker and back, which the machine's scheduling sways.
    bench::printRatio("family_look_of_a_group_leader_among_2000_processes_vs_alone", familyAmong / familyAlone, "<=",
                      1.2,
                      "median look " + std::to_string(familyAmong * 1000) + " ms among another program's, " +
                          std::to_string(familyAlone * 1000) + " ms without");
    // The same where the unrelated processes are children of the program's own parent, started after it: each is
    // asked for its group.
    bench::printRatioWithoutGoal("window_look_of_a_group_leader_among_2000_siblings_vs_alone",
                                 amongSiblings / siblingsAlone,
                                 "median look " + std::to_string(amongSiblings * 1000) + " ms among them, " +
                                     std::to_string(siblingsAlone * 1000) + " ms without");
    const double bound = Seconds(platform::DesktopWindowInspector::kBound).count();
    bench::printRatioWithoutGoal("window_look_family_of_50_vs_bound", ofFifty / bound,
                                 "median look " + std::to_string(ofFifty * 1000) + " ms");
}

BENCHMARK(BM_WindowLookAmongProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Fifty whole looks at the window of a program that leads its process group, among four thousand processes of no
// relation to it, started after it by its own parent (each is asked for its group): the longest against the look's
// bound (goal: at most 1×), and every one finding its family whole.
void BM_GroupLeaderLooksAmongManyProcesses(benchmark::State& state)
{
    Looking looking;
    if (!looking.ready()) {
        state.SkipWithError("the desktop entries were not read");
        return;
    }
    platform::DesktopWindowInspector& inspector = looking.inspector;
    const Idlers leader(1, browserLeadingItsGroup);
    const Idlers unrelated(4000);
    std::this_thread::sleep_for(platform::FamilyLook{}.settled + std::chrono::milliseconds(200));
    const platform::RunningApplication app{
        leader.first(), 0, "Mystery", {.windowClass = "Mystery", .program = "mystery", .executable = "mystery"}};
    constexpr int kLooks = 50;
    double longest = 0;
    int unknown = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLooks; ++i) {
            const auto [seconds, found] = bench::runUntilFinished(timedFinding(inspector, app));
            longest = std::max(longest, seconds);
            unknown += found != platform::PseudoTerminals::none;
        }
        state.SetIterationTime(longest);
    }
    const double bound = Seconds(platform::DesktopWindowInspector::kBound).count();
    bench::printRatio("group_leader_looks_among_4000_processes_longest_vs_bound", longest / bound, "<=", 1.0,
                      std::to_string(unrelated.size()) + " unrelated processes; longest of " + std::to_string(kLooks) +
                          " looks " + std::to_string(longest * 1000) + " ms, " + std::to_string(unknown) +
                          " of them not knowing the family");
}

BENCHMARK(BM_GroupLeaderLooksAmongManyProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Threads that wait until their process ends, on small stacks.
void startThreads(int count)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        pthread_create(
            &thread, &attributes,
            [](void*) -> void* {
                for (;;)
                    ::pause();
            },
            nullptr);
    }
    pthread_attr_destroy(&attributes);
}

constexpr int kThreadsEach = 100;

void hundredThreads(int)
{
    startThreads(kThreadsEach - 1);
}

// A browser's family: a program of a hundred threads whose main thread started nineteen helpers of a hundred each.
void threadedFamily(int)
{
    static Idlers* helpers = new Idlers(19, hundredThreads);
    (void)helpers;
    startThreads(kThreadsEach - 1);
}

// The look at a family's pseudo-terminals on each road, taken in turn so that the machine's load falls on each alike:
// the median of each.
std::vector<double> medianLooksByRoad(pid_t pid, const std::vector<platform::FamilyRoad>& roads, int looks)
{
    std::vector<std::vector<double>> times(roads.size());
    for (int i = 0; i < looks; ++i)
        for (std::size_t road = 0; road < roads.size(); ++road) {
            const auto start = std::chrono::steady_clock::now();
            const platform::PseudoTerminals found =
                platform::pseudoTerminalsOf(pid, start + std::chrono::seconds(10), {.road = roads[road]});
            times[road].push_back(Seconds(std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize(found);
        }
    std::vector<double> medians;
    for (auto& each : times) {
        std::ranges::sort(each);
        medians.push_back(each[each.size() / 2]);
    }
    return medians;
}

// The look at a family of two thousand threads on the road it chooses, against the cheaper of the two roads measured
// in the same run (goal: at most 1.2×).
void BM_FamilyLookOfManyThreads(benchmark::State& state)
{
    using platform::FamilyRoad;
    const Idlers family(1, threadedFamily);
    std::this_thread::sleep_for(platform::FamilyLook{}.settled + std::chrono::milliseconds(200));
    constexpr int kLooks = 21;
    std::vector<double> looks;
    for (auto _ : state) {
        looks = medianLooksByRoad(family.first(),
                                  {FamilyRoad::cheaper, FamilyRoad::childrenLists, FamilyRoad::everyProcess}, kLooks);
        state.SetIterationTime(looks[0]);
    }
    const auto ms = [](double seconds) { return std::to_string(seconds * 1000) + " ms"; };
    bench::printRatio("family_look_of_2000_threads_vs_cheaper_road", looks[0] / std::min(looks[1], looks[2]), "<=", 1.2,
                      "median look " + ms(looks[0]) + "; on the lists " + ms(looks[1]) + ", reading every process " +
                          ms(looks[2]));
}

BENCHMARK(BM_FamilyLookOfManyThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

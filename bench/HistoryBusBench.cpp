// A screen reader's GetChildren of History's table over 100,000 takes, asked of the program itself over an
// accessibility bus of the bench's own, on a display of its own: the longest the program's main thread is held
// meanwhile (from another connection, a question every 5 ms that the main thread answers: the application's role),
// whether the row items the call handed out answer a reader asking about them over the seconds after, and the
// program's memory before the call, just after it and once the reader has been quiet, against the memory before; then,
// asked again while the bus takes 5.1 s to take the answer in (a loaded machine), whether the rows it lists answer the
// reader once it has them.
#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/HistoryTakes.h"
#include "support/TempDir.h"
#include "support/dbus/AccessibleChildren.h"
#include "support/dbus/HeldSocket.h"
#include "support/dbus/OwnBus.h"
#include "support/x11/OwnDisplay.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QProcess>
#include <QProcessEnvironment>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace parlane::history_bus {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
constexpr int kTakes = 100'000;
constexpr const char* kHold = "history_get_children_100k_longest_main_thread_hold";
constexpr const char* kMemory = "history_get_children_100k_memory_once_quiet_vs_before";
constexpr const char* kAnswering = "history_get_children_100k_items_answering_while_asked";
constexpr const char* kAnsweringLate = "history_get_children_100k_items_answering_after_a_slow_delivery";
// How long the bus takes to take the second answer in: as long as a loaded machine was seen to.
constexpr std::chrono::milliseconds kSlowDelivery{5100};

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double residentMiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::vector<QString> childrenIn(const QDBusMessage& reply)
{
    std::vector<QString> paths;
    for (auto& [owner, child] : testing::accessibleChildrenIn(reply))
        paths.push_back(std::move(child));
    return paths;
}

// The program's connection on the accessibility bus, read as a screen reader reads it.
struct Reader {
    QDBusConnection bus;
    QString program;

    QDBusMessage call(const QString& path, const QString& interface, const QString& member,
                      const QVariantList& arguments = {}, int timeoutMs = 25'000) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(program, path, interface, member);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, timeoutMs);
    }
    std::vector<QString> children(const QString& path) const
    {
        return childrenIn(call(path, "org.a11y.atspi.Accessible", "GetChildren"));
    }
    QString role(const QString& path) const
    {
        const QDBusMessage answer = call(path, "org.a11y.atspi.Accessible", "GetRoleName");
        return answer.type() == QDBusMessage::ReplyMessage ? answer.arguments().value(0).toString() : QString();
    }
    // The first object of `role` below the application, breadth first; its children are not asked for.
    std::optional<QString> find(const QString& role) const
    {
        std::deque<std::pair<QString, int>> next{{"/org/a11y/atspi/accessible/root", 0}};
        while (!next.empty()) {
            const auto [path, depth] = next.front();
            next.pop_front();
            if (depth > 0 && this->role(path) == role)
                return path;
            if (depth < 18)
                for (const QString& child : children(path))
                    next.emplace_back(child, depth + 1);
        }
        return std::nullopt;
    }
};

struct Figures {
    double hold = 0;          // the longest a question to the main thread waited, seconds
    double call = 0;          // the GetChildren's own answer, seconds
    std::size_t handed = 0;   // children it listed
    int asked = 0;            // questions about them over the seconds after
    int answered = 0;
    int askedLate = 0, answeredLate = 0; // of the rows a slowly delivered answer listed
    double before = 0, after = 0, quiet = 0; // resident MiB
};

std::optional<Figures> measure(const std::string& display, std::string& why)
{
    testing::OwnBus accessibility;
    if (!accessibility.started()) {
        why = "no bus: " + accessibility.fault();
        return std::nullopt;
    }
    // The program reaches the bus through a socket that can hold what it sends.
    testing::HeldSocket held(accessibility.address());
    testing::TempDir scratch;
    bench::fillLibrary(scratch / "Library", kTakes);
    fs::create_directories(scratch / "run");
    fs::permissions(scratch / "run", fs::perms::owner_all);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("AT_SPI_BUS_ADDRESS", QString::fromStdString(held.address()));
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.insert("PARLANE_LIBRARY_DIR", QString::fromStdString((scratch / "Library").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((scratch / "run").string()));
    environment.insert("HOME", QString::fromStdString(scratch.path().string()));
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(PARLANE_PROGRAM);
    program.setArguments({"--announce-first-paint"});
    program.start();
    const auto end = [&program] {
        if (program.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(10'000))
            program.kill();
        program.waitForFinished(10'000);
    };
    std::string said;
    const auto started = Clock::now();
    while (said.find("studio window painted\n") == std::string::npos && since(started) < 120) {
        program.waitForReadyRead(100);
        said += program.readAllStandardOutput().toStdString();
    }
    if (said.find("studio window painted\n") == std::string::npos) {
        why = "the program did not paint its window";
        end();
        return std::nullopt;
    }
    const qint64 pid = program.processId();

    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(accessibility.address()), "reader");
    Reader reader{bus, {}};
    // Through the held socket the program's connection is the bench's to the bus: it is the one whose root answers.
    for (const QString& name : bus.interface()->registeredServiceNames().value())
        if (name.startsWith(':') && name != bus.baseService() &&
            Reader{bus, name}.role("/org/a11y/atspi/accessible/root") == "application")
            reader.program = name;
    const auto table = reader.program.isEmpty() ? std::nullopt : reader.find("table");
    if (!table) {
        why = "no History table on the bus";
        end();
        QDBusConnection::disconnectFromBus("reader");
        return std::nullopt;
    }

    // Memory settled: no lower for a second and a half.
    const auto settled = [pid] {
        double low = residentMiB(pid);
        for (auto lowAt = Clock::now(); since(lowAt) < 1.5;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (const double now = residentMiB(pid); now < low - 0.1) {
                low = now;
                lowAt = Clock::now();
            }
        }
        return residentMiB(pid);
    };
    Figures figures;
    figures.before = settled();

    std::atomic<bool> asking{true};
    std::thread pinger([&] {
        const QDBusConnection own =
            QDBusConnection::connectToBus(QString::fromStdString(accessibility.address()), "pinger");
        const Reader ping{own, reader.program};
        while (asking.load()) {
            const auto asked = Clock::now();
            ping.role("/org/a11y/atspi/accessible/root");
            figures.hold = std::max(figures.hold, since(asked));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto called = Clock::now();
    const std::vector<QString> handed =
        childrenIn(reader.call(*table, "org.a11y.atspi.Accessible", "GetChildren", {}, 120'000));
    figures.call = since(called);
    asking = false;
    pinger.join();
    QDBusConnection::disconnectFromBus("pinger");
    figures.handed = handed.size();
    figures.after = residentMiB(pid);

    // A reader asking about what it was handed, every 50th row in turn, for three seconds.
    const auto reading = Clock::now();
    for (std::size_t i = 0; !handed.empty() && since(reading) < 3; i = (i + 50) % handed.size()) {
        ++figures.asked;
        figures.answered += !reader.role(handed[i]).isEmpty();
    }
    figures.quiet = settled();

    // Every row again, its answer held on its way: then 200 of the rows it lists, spread over them, asked about.
    held.hold(true);
    QDBusMessage again =
        QDBusMessage::createMethodCall(reader.program, *table, "org.a11y.atspi.Accessible", "GetChildren");
    QDBusPendingCall late = reader.bus.asyncCall(again, 120'000);
    std::this_thread::sleep_for(kSlowDelivery);
    held.hold(false);
    late.waitForFinished();
    const std::vector<QString> listed = childrenIn(late.reply());
    for (std::size_t i = 0; i < listed.size(); i += std::max<std::size_t>(1, listed.size() / 200)) {
        ++figures.askedLate;
        figures.answeredLate += !reader.role(listed[i]).isEmpty();
    }
    end();
    QDBusConnection::disconnectFromBus("reader");
    return figures;
}

} // namespace
} // namespace parlane::history_bus

static void BM_HistoryGetChildren100k(benchmark::State& state)
{
    using namespace parlane;
    using namespace parlane::history_bus;
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "parlane_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    for (auto _ : state) {
        testing::detail::OwnXServer server;
        std::string why = "no Xvfb could start";
        const auto figures = server.display().empty() ? std::nullopt : measure(server.display(), why);
        if (!figures) {
            bench::printRatioUnmeasured(kHold, "<=", 0.5, why);
            bench::printRatioUnmeasured(kMemory, "<=", 1.02, why);
            bench::printRatioUnmeasured(kAnswering, ">=", 1, why);
            bench::printRatioUnmeasured(kAnsweringLate, ">=", 1, why);
            state.SkipWithError(why.c_str());
            return;
        }
        bench::printRatio(kHold, figures->hold, "<=", 0.5,
                          fmt::format("seconds, against the half second a person notices; the call answered in "
                                      "{:.3f} s with {} children",
                                      figures->call, figures->handed));
        bench::printRatio(kMemory, figures->quiet / figures->before, "<=", 1.02,
                          fmt::format("{:.1f} MiB before, {:.1f} MiB just after, {:.1f} MiB once quiet",
                                      figures->before, figures->after, figures->quiet));
        bench::printRatio(kAnswering, figures->asked ? double(figures->answered) / figures->asked : 0, ">=", 1,
                          fmt::format("{} of {} questions over 3 s answered", figures->answered, figures->asked));
        bench::printRatio(kAnsweringLate, figures->askedLate ? double(figures->answeredLate) / figures->askedLate : 0,
                          ">=", 1,
                          fmt::format("{} of {} rows answered, listed in an answer {:.1f} s on its way", figures->answeredLate,
                                      figures->askedLate, kSlowDelivery.count() / 1000.0));
        state.counters["hold_s"] = figures->hold;
        state.counters["kept_mib"] = figures->quiet - figures->before;
    }
}
BENCHMARK(BM_HistoryGetChildren100k)->Unit(benchmark::kMillisecond)->Iterations(1);

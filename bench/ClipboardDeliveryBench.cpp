// A 20 MiB dictation delivered through the program's clipboard over a 20 MiB and over a 200 MiB text another
// program had copied, on an X server of the benchmark's own. The previous text is read aside, for as long as its
// owner keeps sending; the figures: how long that read takes, whether the whole text is given back after the paste,
// and the longest time the main loop did not turn during a delivery (reading the previous text, putting ours on
// the clipboard, the paste chord, giving the previous text back), against the half second the main thread may be
// held (goal: at most 1×). The paste itself, served in parts by the clipboard's own thread, is timed for the record.
#include "dictation/TextDelivery.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/x11/OwnDisplay.h"
#include "support/x11/X11Peer.h"
#include "support/x11/peer/ShownText.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace parlane;
using Seconds = std::chrono::duration<double>;
using Instant = std::chrono::steady_clock::time_point;

// The longest stretch in which the main loop did not turn: a 1 ms timer keeps it turning while it waits, and every
// step the benchmark runs on the main thread itself counts whole.
class StallMeter {
public:
    StallMeter()
    {
        ticks_.setInterval(1);
        QObject::connect(&ticks_, &QTimer::timeout, [] {});
    }

    template <typename F>
    void step(F&& work)
    {
        const Instant start = std::chrono::steady_clock::now();
        work();
        note(start);
    }

    template <typename Done>
    void turnUntil(Done done)
    {
        ticks_.start();
        while (!done()) {
            const Instant start = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            note(start);
        }
        ticks_.stop();
    }

    double longest() const { return longest_; }

private:
    void note(Instant start)
    {
        longest_ = std::max(longest_, Seconds(std::chrono::steady_clock::now() - start).count());
    }

    QTimer ticks_;
    double longest_ = 0;
};

struct Figures {
    std::vector<double> read, longest, paste;
    int givenBack = 0;
    bool failed = false;
};

void deliverOver(const char* previousMode, std::size_t previousBytes, int rounds, TextDelivery& delivery,
                 platform::ManualClock& clock, platform::Clipboard& clipboard, parlane::testing::X11Peer& window,
                 const std::string& dictation, Figures& figures)
{
    std::string copied(previousBytes, ' ');
    for (std::size_t i = 0; i < copied.size(); ++i)
        copied[i] = char('a' + i % 26);
    const platform::RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};
    for (int round = 0; round < rounds && !figures.failed; ++round) {
        parlane::testing::X11Peer previous(previousMode);
        StallMeter meter;
        const Instant start = std::chrono::steady_clock::now();
        platform::TaskHandle<DeliveryRoute> delivering;
        meter.step([&] {
            delivering =
                platform::spawn([&](std::stop_token) { return delivery.deliver(dictation, target, true, false); });
        });
        meter.turnUntil([&] { return delivering.isFinished(); });
        figures.read.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
        const Instant chordAt = std::chrono::steady_clock::now();
        meter.step([&] { clock.advance(TextDelivery::kPasteDelaySeconds); });
        const std::string pasted = window.waitFor("paste", 120000);
        figures.paste.push_back(Seconds(std::chrono::steady_clock::now() - chordAt).count());
        meter.step([&] { clock.advance(TextDelivery::kRestoreDelaySeconds); });
        meter.turnUntil([] { return platform::workersIdle(); });
        figures.failed = !previous.started() || pasted != "paste " + parlane::testing::shownText(dictation);
        figures.givenBack += clipboard.holds(copied) ? 1 : 0;
        figures.longest.push_back(meter.longest());
        platform::drainMainQueue();
    }
}

void report(const char* size, const Figures& figures)
{
    const std::string hold = fmt::format("clipboard_delivery_{}_longest_main_thread_hold", size);
    const std::string back = fmt::format("clipboard_delivery_{}_previous_text_given_back", size);
    const std::string read = fmt::format("clipboard_delivery_{}_previous_text_read_seconds", size);
    if (figures.failed || figures.longest.empty()) {
        bench::printRatioUnmeasured(hold, "<=", 1.0, "the 20 MiB dictation was not pasted");
        bench::printRatioUnmeasured(back, ">=", 1.0, "the 20 MiB dictation was not pasted");
        return;
    }
    const double worst = *std::max_element(figures.longest.begin(), figures.longest.end());
    const auto rounds = figures.longest.size();
    bench::printRatio(hold, worst / 0.5, "<=", 1.0,
                      fmt::format("longest stall of the main loop {:.0f} ms of the 500 ms allowed, over {} rounds",
                                  worst * 1e3, rounds));
    bench::printRatio(back, double(figures.givenBack) / double(rounds), ">=", 1.0,
                      fmt::format("{} of {} rounds", figures.givenBack, rounds));
    bench::printRatioWithoutGoal(read, bench::median(figures.read),
                                 fmt::format("median of {} rounds, read aside; the paste served in {:.0f} ms", rounds,
                                             bench::median(figures.paste) * 1e3));
}

void BM_ClipboardDeliveryOverALargePreviousText(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    parlane::testing::detail::OwnXServer server;
    if (server.display().empty()) {
        for (const char* size : {"20mib", "200mib"})
            bench::printRatioUnmeasured(fmt::format("clipboard_delivery_{}_longest_main_thread_hold", size), "<=", 1.0,
                                        "no Xvfb could start");
        state.SkipWithError("no X server");
        return;
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    // The program's clipboard, beside Qt's own connection to the display.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);

    platform::QtClipboard clipboard;
    platform::ManualClock clock;
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    TextDelivery delivery({clipboard, keys, workspace, {}}, clock);
    parlane::testing::X11Peer window("window");
    std::string dictation;
    while (dictation.size() < std::size_t(20) * 1024 * 1024)
        dictation += "we ship the build on thursday ";
    dictation.pop_back();

    Figures twenty, twoHundred;
    twenty.failed = twoHundred.failed = !window.started();
    for (auto _ : state) {
        deliverOver("clipboard-huge", std::size_t(20) * 1024 * 1024, 5, delivery, clock, clipboard, window, dictation,
                    twenty);
        deliverOver("clipboard-giant", std::size_t(200) * 1024 * 1024, 2, delivery, clock, clipboard, window, dictation,
                    twoHundred);
    }
    if (twenty.failed || twoHundred.failed)
        state.SkipWithError("the paste failed");
    if (!twenty.read.empty())
        state.counters["read_20mib_ms"] = bench::median(twenty.read) * 1e3;
    if (!twoHundred.read.empty())
        state.counters["read_200mib_ms"] = bench::median(twoHundred.read) * 1e3;
    report("20mib", twenty);
    report("200mib", twoHundred);
}
BENCHMARK(BM_ClipboardDeliveryOverALargePreviousText)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

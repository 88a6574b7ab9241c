// A 20 MiB dictation delivered through the program's clipboard over a 20 MiB text another program had copied, on an
// X server of the benchmark's own: the longest time the main thread is held by one step of the delivery (putting the
// text on the clipboard after reading the previous one, the paste chord, giving the previous text back), against the
// half second the main thread may be held (goal: at most 1×). The paste itself, served in parts by the clipboard's
// own thread, is timed for the record.
#include "dictation/TextDelivery.h"
#include "platform/async/MainThread.h"
#include "platform/async/ManualClock.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/x11/OwnDisplay.h"
#include "support/x11/X11Peer.h"
#include "support/x11/peer/ShownText.h"

#include <benchmark/benchmark.h>

#include "support/BenchReport.h"

#include <QGuiApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace parlane;
using Seconds = std::chrono::duration<double>;

template <typename F>
double secondsOf(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

void BM_ClipboardDeliveryOfTwentyMebibytes(benchmark::State& state)
{
    int argc = 1;
    char name[] = "parlane_bench";
    char* argv[] = {name, nullptr};
    parlane::testing::detail::OwnXServer server;
    if (server.display().empty()) {
        bench::printRatioUnmeasured("clipboard_delivery_20mib_longest_main_thread_hold", "<=", 1.0,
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
    const platform::RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};

    std::string copied(std::size_t(20) * 1024 * 1024, ' ');
    for (std::size_t i = 0; i < copied.size(); ++i)
        copied[i] = char('a' + i % 26);

    std::vector<double> longest, deliver, chord, restore, paste;
    int givenBack = 0;
    bool failed = !window.started();
    for (auto _ : state) {
        for (int round = 0; round < 5 && !failed; ++round) {
            parlane::testing::X11Peer previous("clipboard-huge");
            const double d = secondsOf([&] { delivery.deliver(dictation, target, true, false); });
            const auto chordAt = std::chrono::steady_clock::now();
            const double c = secondsOf([&] { clock.advance(TextDelivery::kPasteDelaySeconds); });
            const std::string pasted = window.waitFor("paste", 60000);
            const double toPaste = Seconds(std::chrono::steady_clock::now() - chordAt).count();
            const double r = secondsOf([&] { clock.advance(TextDelivery::kRestoreDelaySeconds); });
            failed = !previous.started() || pasted != "paste " + parlane::testing::shownText(dictation);
            givenBack += clipboard.holds(copied) ? 1 : 0;
            deliver.push_back(d);
            chord.push_back(c);
            restore.push_back(r);
            paste.push_back(toPaste);
            longest.push_back(std::max({d, c, r}));
            platform::drainMainQueue();
        }
    }
    if (failed) {
        bench::printRatioUnmeasured("clipboard_delivery_20mib_longest_main_thread_hold", "<=", 1.0,
                                    "the 20 MiB text was not pasted");
        state.SkipWithError("the paste failed");
        return;
    }
    const double worst = *std::max_element(longest.begin(), longest.end());
    state.counters["deliver_ms"] = bench::median(deliver) * 1e3;
    state.counters["chord_ms"] = bench::median(chord) * 1e3;
    state.counters["restore_ms"] = bench::median(restore) * 1e3;
    state.counters["paste_served_ms"] = bench::median(paste) * 1e3;
    bench::printRatio("clipboard_delivery_20mib_longest_main_thread_hold", worst / 0.5, "<=", 1.0,
                      fmt::format("longest hold {:.0f} ms of the 500 ms allowed; median deliver {:.0f} ms, chord {:.0f} "
                                  "ms, restore {:.0f} ms; the paste served in {:.0f} ms; the previous text given back "
                                  "in {} of {} rounds",
                                  worst * 1e3, bench::median(deliver) * 1e3, bench::median(chord) * 1e3,
                                  bench::median(restore) * 1e3, bench::median(paste) * 1e3, givenBack,
                                  longest.size()));
}
BENCHMARK(BM_ClipboardDeliveryOfTwentyMebibytes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

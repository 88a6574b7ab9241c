// The History screen over 100,000 takes: creation to the first painted frame against the store's fetch of every
// take, search keystrokes and clearing the search against the bare SQLite queries that find the same rows, and
// paging through the list; with the peak memory of each. And the export of every polished take: from the click to
// the save panel, and the longest the main thread stalls until the file is written. And the same opening and a walk
// through the list by keys with a screen reader's accessibility on, against the same without. And a screen reader's
// reading of the History panel as the focus comes into it, with 100,000 takes against ten.
#include <benchmark/benchmark.h>

#include "support/BenchReport.h"
#include "support/HistoryTakes.h"
#include "catalog/ModelRegistry.h"
#include "model/DictationSession.h"
#include "model/PolishHistoryEntry.h"
#include "model/RecordSchema.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/language/UnicodeText.h"
#include "platform/store/ModelContainer.h"
#include "kit/Appearance.h"
#include "kit/KitAnimation.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "studio/screens/HistoryScreen.h"
#include "support/TempDir.h"
#include "widgets/AccessibleTree.h"
#include "widgets/ReaderWalk.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QLineEdit>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <ctime>
#include <cstdio>

using namespace parlane;
using platform::FetchDescriptor;
using platform::ModelContainer;

namespace {

constexpr int historyTakes = 100'000;
using Clock = std::chrono::steady_clock;

double elapsedSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An offscreen application for the run, gone before the process ends (Qt must not outlive main).
std::unique_ptr<QApplication> application()
{
    if (QApplication::instance())
        return nullptr;
    static int argc = 1;
    static char name[] = "parlane_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

std::filesystem::path storeOf(const parlane::testing::TempDir& dir, int takes)
{
    auto file = dir / "default.store";
    ModelContainer store(recordSchema(), file);
    auto& context = store.mainContext();
    bench::insertHistoryTakes(context, takes);
    context.save();
    return file;
}

const std::filesystem::path& historyStore()
{
    static parlane::testing::TempDir dir;
    static const std::filesystem::path path = storeOf(dir, historyTakes);
    return path;
}

// A new user's history, the peer of the long one.
const std::filesystem::path& shortHistoryStore()
{
    static parlane::testing::TempDir dir;
    static const std::filesystem::path path = storeOf(dir, 10);
    return path;
}

struct HotKeys {
    parlane::testing::TempDir dir;
    platform::UserDefaults defaults{"bench.history", dir / "keys.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
};

void paint(QWidget& widget)
{
    QApplication::processEvents();
    benchmark::DoNotOptimize(widget.grab());
}

// The search runs on a worker: the keystroke's result is painted once it has come back.
void paintSearched(HistoryScreen& screen)
{
    QApplication::processEvents();
    while (screen.model().searching())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paint(screen);
}

double mainThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What a History screen of the benchmarks stands on: the offscreen application at the program's appearance and
// animation pace, key binds, the store of the takes, folders, a registry and a clipboard.
struct HistoryStage {
    std::unique_ptr<QApplication> app = application();
    const parlane::StudioAppearance appearance;
    const parlane::KitAnimation animations;
    HotKeys keys;
    const std::filesystem::path& file = historyStore();
    parlane::testing::TempDir folders;
    parlane::SystemEngines systemEngines;
    parlane::ModelRegistry registry{{folders.path(), folders / "Application Support", folders / "resources"},
                                    systemEngines};
    parlane::platform::FakeClipboard clipboard;
};

void report(const char* name, double ours, double peer, double peakMB)
{
    std::printf("%s = %.3f (%.4f s vs %.4f s; peak %.0f MB)\n", name, ours / peer, ours, peer, peakMB);
}

} // namespace

static void BM_HistoryScreen100k(benchmark::State& state)
{
    HistoryStage stage;
    for (auto _ : state) {
        // The peer: the store's fetch of the same takes, newest first, in a fresh store.
        double fetchSeconds = 0;
        double fetchPeak = 0;
        malloc_trim(0);
        {
            ModelContainer store(recordSchema(), stage.file);
            const double rss = parlane::bench::statusMegabytes("VmRSS:");
            parlane::bench::resetPeakResident();
            const auto start = Clock::now();
            const auto all = store.mainContext().fetch<DictationSession>(
                FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse));
            fetchSeconds = elapsedSince(start);
            fetchPeak = parlane::bench::statusMegabytes("VmHWM:") - rss;
            benchmark::DoNotOptimize(all.size());
        }
        // What the peer freed goes back to the system, so that the screen's peak is its own.
        malloc_trim(0);

        ModelContainer store(recordSchema(), stage.file);
        const double before = parlane::bench::statusMegabytes("VmRSS:");
        parlane::bench::resetPeakResident();
        auto start = Clock::now();
        HistoryScreen screen(store.mainContext(), stage.clipboard, stage.registry, stage.keys.kit, PolishEngines{},
                             stage.folders.path());
        screen.resize(1000, 700);
        screen.show();
        paint(screen);
        const double firstFrame = elapsedSince(start);
        const double framePeak = parlane::bench::statusMegabytes("VmHWM:") - before;
        report("history_first_frame_vs_fetch", firstFrame, fetchSeconds, framePeak);
        std::printf("history_fetch_peak = %.0f MB\n", fetchPeak);

        // Keystrokes of a search, each painted, against the bare SQLite query that finds the same rows (SQLite's
        // lower() folds ASCII only, which is all these texts hold), and clearing the search against the bare
        // query of every take.
        SQLite::Database bare(stage.file.string(), SQLite::OPEN_READONLY);
        auto bareRows = [&](const std::string& query) {
            SQLite::Statement statement(
                bare, query.empty()
                    ? "SELECT _row FROM \"DictationSession\" ORDER BY \"createdAt\" DESC, _row"
                    : "SELECT _row FROM \"DictationSession\" WHERE instr(lower(\"rawTranscript\"), ?1) > 0 "
                      "OR instr(lower(\"polishedText\"), ?1) > 0 ORDER BY \"createdAt\" DESC, _row");
            if (!query.empty())
                statement.bind(1, query);
            std::vector<std::int64_t> rows;
            while (statement.executeStep())
                rows.push_back(statement.getColumn(0).getInt64());
            return rows;
        };
        QLineEdit* field = screen.searchField()->field();
        double keystrokes = 0;
        double queries = 0;
        double searchPeak = 0;
        bool sameRows = true;
        for (const char* text : {"Thursday 4", "take 7777", "THURSDAY"}) {
            const std::string query = platform::unicode::lowercased(text);
            std::size_t found = 0;
            queries += parlane::bench::secondsOf([&] { found = bareRows(query).size(); });
            const double beforeSearch = parlane::bench::statusMegabytes("VmRSS:");
            parlane::bench::resetPeakResident();
            keystrokes += parlane::bench::secondsOf([&] {
                field->setText(text);
                paintSearched(screen);
            });
            searchPeak = std::max(searchPeak, parlane::bench::statusMegabytes("VmHWM:") - beforeSearch);
            sameRows = sameRows && screen.model().filteredSessions().size() == found;
        }
        parlane::bench::printRatio("history_keystroke_vs_sqlite_query", keystrokes / queries, "<=", 2,
                                   fmt::format("{:.4f} s vs {:.4f} s for 3 searches; same rows: {}; peak {:.0f} MB",
                                               keystrokes, queries, sameRows ? "yes" : "NO", searchPeak));
        const double allQuery = parlane::bench::secondsOf([&] { benchmark::DoNotOptimize(bareRows("").size()); });
        const double cleared = parlane::bench::secondsOf([&] {
            field->clear();
            paint(screen);
        });
        parlane::bench::printRatio("history_clear_search_vs_sqlite_query", cleared / allQuery, "<=", 2,
                                   fmt::format("{:.4f} s vs {:.4f} s; {} rows", cleared, allQuery,
                                               screen.model().filteredSessions().size()));
        const double keystroke = keystrokes / 3;

        // A keystroke while an older search of every take runs stops that search instead of waiting for it.
        const std::string late = "take 4242";
        std::size_t lateFound = 0;
        const double lateQuery = parlane::bench::secondsOf([&] { lateFound = bareRows(late).size(); });
        const double superseding = parlane::bench::secondsOf([&] {
            field->setText("t");
            QApplication::processEvents();
            field->setText(QString::fromStdString(late));
            paintSearched(screen);
        });
        parlane::bench::printRatio("history_superseding_keystroke_vs_sqlite_query", superseding / lateQuery, "<=", 2,
                                   fmt::format("{:.4f} s vs {:.4f} s; same rows: {}", superseding, lateQuery,
                                               screen.model().filteredSessions().size() == lateFound ? "yes" : "NO"));
        field->clear();
        paint(screen);

        // Paging: 50 pages down, each painted.
        QScrollBar* bar = screen.listColumn()->scrollArea()->verticalScrollBar();
        start = Clock::now();
        for (int page = 0; page < 50; ++page) {
            bar->setValue(bar->value() + bar->pageStep());
            paint(screen);
        }
        const double paging = elapsedSince(start) / 50;
        std::printf("history_page = %.5f s per page painted (%d rows, no row widgets: %s)\n", paging,
                    screen.rows()->rowCount(), screen.rows()->findChildren<QWidget*>().isEmpty() ? "yes" : "no");
        state.counters["first_frame_s"] = firstFrame;
        state.counters["keystroke_s"] = keystroke;
        state.counters["page_s"] = paging;
    }
}
BENCHMARK(BM_HistoryScreen100k)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_HistoryExport100k(benchmark::State& state)
{
    HistoryStage stage;
    for (auto _ : state) {
        ModelContainer store(recordSchema(), stage.file);
        HistoryScreenModel model(store.mainContext(), stage.keys.kit, stage.registry);
        while (model.readingAll())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The peer: every polished take read and encoded on the main thread, as it had to be before a panel could
        // open when the file was asked for last.
        const double readFirst = parlane::bench::secondsOf(
            [&] { benchmark::DoNotOptimize(encodePolishHistory(model.polishedSessions()).size()); });
        const auto out = stage.folders / "export.json";
        std::filesystem::remove(out);
        Clock::time_point asked{};
        model.setFileChooser([&](const SaveFileRequest&, SaveFileAnswer answered) {
            asked = Clock::now();
            answered(out);
        });
        // A timer due every 5 ms: the longest gap between its ticks is the longest the main thread was busy.
        double longestStall = 0;
        QTimer ticker;
        ticker.setInterval(5);
        Clock::time_point lastTick{};
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestStall = std::max(longestStall, std::chrono::duration<double>(now - lastTick).count());
            lastTick = now;
        });
        ticker.start();
        const auto start = Clock::now();
        lastTick = start;
        model.exportPolishHistory();
        const double toPanel = std::chrono::duration<double>(asked - start).count();
        while (model.exporting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double written = elapsedSince(start);
        longestStall = std::max(longestStall, elapsedSince(lastTick));
        ticker.stop();
        std::printf("history_export_click_to_panel = %.4f s (reading and encoding first: %.3f s); written after %.3f s "
                    "(%.1f MB); longest main-thread stall %.4f s%s\n",
                    toPanel, readFirst, written,
                    std::filesystem::exists(out) ? std::filesystem::file_size(out) / 1e6 : 0.0, longestStall,
                    model.exportError() ? " (FAILED)" : "");
        state.counters["click_to_panel_s"] = toPanel;
        state.counters["longest_stall_s"] = longestStall;
        state.counters["written_s"] = written;
    }
}
static void BM_HistoryAccessibility100k(benchmark::State& state)
{
    HistoryStage stage;
    // What a screen reader reads when it hears of something: the object's name, role and states, and of a row its
    // place and the list's count.
    int itemsRead = 0;
    const auto read = [&itemsRead](QAccessibleEvent* event) {
        QAccessibleInterface* about = event->accessibleInterface();
        if (!about || event->type() == QAccessible::ObjectDestroyed)
            return;
        benchmark::DoNotOptimize(about->text(QAccessible::Name));
        benchmark::DoNotOptimize(about->role());
        benchmark::DoNotOptimize(about->state());
        if (event->type() == QAccessible::Focus && event->child() >= 0) {
            benchmark::DoNotOptimize(about->rect());
            if (QAccessibleInterface* list = about->parent()) {
                benchmark::DoNotOptimize(list->indexOfChild(about));
                benchmark::DoNotOptimize(list->childCount());
            }
            ++itemsRead;
        }
    };
    // Opening the screen with its first frame, the reader reading the list and the rows in view, then 40 rows down and
    // 40 pages down by keys, each painted: the main thread's processor time, which the machine's load leaves alone.
    const auto openAndWalk = [&](bool accessible) {
        std::optional<parlane::testing::AccessibleEventLog> reader;
        if (accessible)
            reader.emplace(read);
        ModelContainer store(recordSchema(), stage.file);
        const double start = mainThreadSeconds();
        HistoryScreen screen(store.mainContext(), stage.clipboard, stage.registry, stage.keys.kit, PolishEngines{},
                             stage.folders.path());
        screen.resize(1000, 700);
        screen.show();
        QApplication::setActiveWindow(&screen);
        paint(screen);
        ListRows* rows = screen.rows();
        if (accessible) {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
            benchmark::DoNotOptimize(list->text(QAccessible::Name));
            for (int i = 0; i < rows->shownTexts().size(); ++i)
                benchmark::DoNotOptimize(list->child(i)->text(QAccessible::Name));
        }
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown})
            for (int step = 0; step < 40; ++step) {
                QTest::keyClick(rows, key);
                paint(screen);
            }
        return mainThreadSeconds() - start;
    };
    for (auto _ : state) {
        std::vector<double> without;
        std::vector<double> with;
        itemsRead = 0;
        for (int run = 0; run < 5; ++run) {
            without.push_back(openAndWalk(false));
            with.push_back(openAndWalk(true));
        }
        const double plain = parlane::bench::median(without);
        const double accessible = parlane::bench::median(with);
        parlane::bench::printRatio(
            "history_open_and_walk_accessible_vs_not", accessible / plain, "<=", 1.2,
            fmt::format("{:.3f} s vs {:.3f} s of the main thread, medians of 5; {} rows; {} focused rows read",
                        accessible, plain, historyTakes, itemsRead));
        state.counters["accessible_s"] = accessible;
        state.counters["plain_s"] = plain;
    }
}
BENCHMARK(BM_HistoryAccessibility100k)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_HistoryReaderWalk100k(benchmark::State& state)
{
    HistoryStage stage;
    // Every question Orca 43 asks as the focus comes into the History panel (its labels, the list's count, the row's
    // place), on the screen of `file` with its first row focused; seconds per reading, over as many readings as
    // fill a quarter of a second.
    const auto reading = [&stage](const std::filesystem::path& file, parlane::testing::ReaderWalk& walk) {
        const parlane::testing::AccessibleEventLog reader;
        ModelContainer store(recordSchema(), file);
        HistoryScreen screen(store.mainContext(), stage.clipboard, stage.registry, stage.keys.kit, PolishEngines{},
                             stage.folders.path());
        screen.resize(1000, 700);
        screen.show();
        // The newest takes come first, the rest from a worker: the reader comes in once the list holds them all.
        while (screen.model().readingAll())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paint(screen);
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(&screen);
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(screen.rows())->child(screen.rows()->selectedRow());
        int readings = 0;
        const auto start = Clock::now();
        do {
            walk = parlane::testing::readAsOrca(panel, row);
            ++readings;
        } while (elapsedSince(start) < 0.25);
        return elapsedSince(start) / readings;
    };
    for (auto _ : state) {
        std::vector<double> longer;
        std::vector<double> shorter;
        parlane::testing::ReaderWalk many;
        parlane::testing::ReaderWalk few;
        for (int run = 0; run < 5; ++run) {
            longer.push_back(reading(stage.file, many));
            shorter.push_back(reading(shortHistoryStore(), few));
        }
        const double ours = parlane::bench::median(longer);
        const double peer = parlane::bench::median(shorter);
        parlane::bench::printRatio(
            "history_reader_walk_100k_vs_10", ours / peer, "<=", 2,
            fmt::format("{:.6f} s vs {:.6f} s a reading, medians of 5; {} vs {} questions; said: {} / {}", ours, peer,
                        many.calls, few.calls, many.count.toStdString(), few.count.toStdString()));
        state.counters["reading_100k_s"] = ours;
        state.counters["reading_10_s"] = peer;
    }
}
BENCHMARK(BM_HistoryReaderWalk100k)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_HistoryExport100k)->Unit(benchmark::kMillisecond)->Iterations(1);

#pragma once
// Per-day usage figures: counting a finished take into today's row, the start-up reconciliation with
// the history, and the sums the capture deck shows. Statistics only; nothing is limited by them.
// Days are local calendar days (the TZ of the process).

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "model/UsageDay.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Logger.h"
#include "platform/store/ModelContext.h"

namespace parlane {

struct UsageTotals {
    std::int64_t words = 0;
    std::int64_t takes = 0;
    double seconds = 0;
};

class UsageLedger {
public:
    using Tally = UsageTally;
    UsageLedger() = delete;

    // The key earlier versions left in the user defaults; the reconciliation removes it.
    static constexpr std::string_view legacySeedKey = "parlane.usage.ledgerDidSeed";

    // Stored figures are read normalised: seconds count only when finite and above zero, counts below
    // zero count as zero.
    static double normalizedSeconds(double seconds);
    static std::int64_t normalizedCount(std::int64_t count);
    static Tally normalized(const Tally& tally);
    static Tally tally(const UsageDay& row);

    // The row of that day (the first the store returns when there are several), or none; a failed
    // fetch is none.
    static std::shared_ptr<UsageDay> fetchDay(platform::TimePoint dayStart, platform::ModelContext& context);

    // Counts one finished take into the row of the day of `now`, without saving: the take road saves the take and
    // its count in one transaction.
    static void countTake(platform::ModelContext& context, std::string_view finalText, std::optional<double> duration,
                          platform::TimePoint now = std::chrono::system_clock::now());
    // Counts one finished take into the row of the day of `now` and saves.
    static void recordTake(platform::ModelContext& context, std::string_view finalText, std::optional<double> duration,
                           platform::TimePoint now = std::chrono::system_clock::now());

    // Saves; a failure is logged and otherwise ignored (the changes stay in the context).
    static void save(platform::ModelContext& context);

    // Sums of the tallies whose day starts on or after `since`, normalised.
    static UsageTotals totals(const std::vector<Tally>& tallies, platform::TimePoint since);

    // One entry per take: when it was made, how long it ran and how many words its text has.
    struct HistoryEntry {
        platform::TimePoint createdAt;
        double duration;
        std::int64_t words;
    };
    // Per local day, earliest first.
    static std::vector<Tally> historyTallies(const std::vector<HistoryEntry>& entries);
    // Every row as a tally; a failed fetch gives none.
    static std::vector<Tally> allTallies(platform::ModelContext& context);
    // The history days whose row is missing or behind in some figure, with the figures to reach.
    static std::vector<Tally> daysToRaise(const std::vector<Tally>& ledger, const std::vector<Tally>& history);
    // Merges rows that share a day into the first (the highest figure per field stands) and deletes the
    // others from the context; returns how many were deleted. Does not save.
    static std::int64_t collapseDuplicates(platform::ModelContext& context);

    // The start-up reconciliation without the defaults step: collapse duplicates, then raise every day to
    // at least what the history shows. Returns the number of days raised.
    static std::int64_t reconcile(platform::ModelContext& context);
    // The same with the history read on a worker, so that a long history never holds up the main thread: duplicates
    // collapse at once, the days are raised on the main thread once the history is read. A stop request ends it
    // (CancellationError) before anything is raised.
    static QCoro::Task<std::int64_t> reconcileAside(platform::ModelContext& context, std::stop_token stop = {});

    static const platform::Logger& logger();

private:
    // The take fields a history entry is made of, and the entry they make (safe on any thread).
    static const std::vector<std::string>& historyFields();
    static HistoryEntry historyEntry(const std::vector<platform::Value>& values);
    static std::int64_t collapseAtStart(platform::ModelContext& context);
    static void historyUnread(platform::ModelContext& context, std::int64_t collapsed);
    static std::int64_t raiseToHistory(platform::ModelContext& context, const std::vector<HistoryEntry>& entries,
                                       std::int64_t collapsed);
};

// The start-up reconciliation: removes the legacy defaults key, then `UsageLedger::reconcile`.
// Returns the number of days raised; the caller reports it when it is at least 1.
std::int64_t reconcileUsageLedger(platform::ModelContext& context, platform::UserDefaults& defaults);
// The same with `UsageLedger::reconcileAside`.
QCoro::Task<std::int64_t> reconcileUsageLedgerAside(platform::ModelContext& context, platform::UserDefaults& defaults,
                                                    std::stop_token stop = {});

} // namespace parlane

/*
 * Keeps one stored row of usage figures per local day. countTake and recordTake add a finished
 * take to today's row. At start-up, reconcile or reconcileAside first collapses rows that share a
 * day, then reads every stored take's fields, groups them per local day and raises each row that
 * falls short of the history, inserting rows for days that have none. Each field of a raised day
 * is the larger of the row's and the history's figure. Stored figures are normalised on read, so
 * negative counts and non-finite or negative seconds count as zero.
 */
#include "model/UsageLedger.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "model/DictationSession.h"
#include "model/SplitWords.h"
#include "platform/base/LocalDay.h"
#include "platform/store/StoreError.h"

namespace parlane {

using platform::FetchDescriptor;
using platform::ModelContext;
using platform::TimePoint;

double UsageLedger::normalizedSeconds(double seconds)
{
    // NaN, infinities, zero and negatives all read as 0; for example -3.5 gives 0 and 2.0 stays
    // 2.0.
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::int64_t UsageLedger::normalizedCount(std::int64_t count)
{
    return std::max<std::int64_t>(count, 0);
}

UsageLedger::Tally UsageLedger::normalized(const Tally& tally)
{
    return {tally.dayStart, normalizedSeconds(tally.seconds), normalizedCount(tally.words),
            normalizedCount(tally.takes)};
}

UsageLedger::Tally UsageLedger::tally(const UsageDay& row)
{
    return {row.dayStart(), row.seconds(), row.words(), row.takes()};
}

const platform::Logger& UsageLedger::logger()
{
    // Built once, on first use.
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "usage");
    return logger;
}

std::shared_ptr<UsageDay> UsageLedger::fetchDay(TimePoint dayStart, ModelContext& context)
{
    try {
        auto rows = context.fetch(
            FetchDescriptor<UsageDay>().where("dayStart", platform::Comparison::equal, dayStart).limit(1));
        return rows.empty() ? nullptr : rows.front();
    } catch (const platform::StoreError&) {
        // A failed fetch looks like a missing day, so countTake inserts a fresh row for it; the
        // start-up collapse merges rows that share a day.
        return nullptr;
    }
}

void UsageLedger::recordTake(ModelContext& context, std::string_view finalText, std::optional<double> duration,
                             TimePoint now)
{
    countTake(context, finalText, duration, now);
    save(context);
}

void UsageLedger::countTake(ModelContext& context, std::string_view finalText, std::optional<double> duration,
                            TimePoint now)
{
    const auto words = static_cast<std::int64_t>(wordCount(finalText));
    // The row key is the start of the local day, so every take of one local day is counted under
    // the same key.
    const TimePoint day = platform::startOfLocalDay(now);
    auto row = fetchDay(day, context);
    const Tally current = row ? tally(*row) : Tally{day, 0, 0, 0};
    // Stored figures are normalised before adding, and a negative take count restarts at 1.
    // Example: a row with NaN seconds, -2 words and -1 takes, plus a 3.5 s take of 4 words,
    // becomes 3.5 s, 4 words, 1 take; a missing duration adds 0 s.
    const Tally next{day, normalizedSeconds(current.seconds) + normalizedSeconds(duration.value_or(0)),
                     normalizedCount(current.words) + words, current.takes < 0 ? 1 : current.takes + 1};
    // The change lives only in the context until someone saves.
    if (row)
        row->update(next);
    else
        context.insert(std::make_shared<UsageDay>(day, next.seconds, next.words, next.takes));
}

void UsageLedger::save(ModelContext& context)
{
    try {
        context.save();
    } catch (const platform::StoreError& e) {
        // The failed changes stay pending in the context and go out with the next successful save.
        logger().logf(platform::LogLevel::error, "Could not write the usage ledger: {}", e.what());
    }
}

UsageTotals UsageLedger::totals(const std::vector<Tally>& tallies, TimePoint since)
{
    UsageTotals sum;
    for (const Tally& t : tallies) {
        // since is inclusive: a tally whose day starts exactly at since is counted.
        if (t.dayStart < since)
            continue;
        sum.words += normalizedCount(t.words);
        sum.takes += normalizedCount(t.takes);
        sum.seconds += normalizedSeconds(t.seconds);
    }
    return sum;
}

std::vector<UsageLedger::Tally> UsageLedger::historyTallies(const std::vector<HistoryEntry>& entries)
{
    // Ordered by day start, which is what makes the output earliest first.
    std::map<TimePoint, Tally> days;
    // Each day's bounds, by its start: a take of a day already seen (in any order) needs no calendar look-up.
    std::map<TimePoint, TimePoint> bounds;
    for (const HistoryEntry& entry : entries) {
        TimePoint dayStart{};
        // upper_bound gives the first cached day starting after the take; the one before it is the
        // latest day starting at or before it. Example: cached Monday 00:00 to Tuesday 00:00, take
        // at Monday 15:00 falls before Tuesday, so it is Monday without a calendar call.
        auto known = bounds.upper_bound(entry.createdAt);
        if (known != bounds.begin() && entry.createdAt < std::prev(known)->second) {
            dayStart = std::prev(known)->first;
        } else {
            dayStart = platform::startOfLocalDay(entry.createdAt);
            const TimePoint nextDay = platform::startOfLocalDay(entry.createdAt, 1);
            // Only a proper interval that holds the take is cached; otherwise the computed day
            // start is still used, just not remembered.
            if (nextDay > dayStart && dayStart <= entry.createdAt && entry.createdAt < nextDay)
                bounds.emplace(dayStart, nextDay);
        }
        Tally& day = days.try_emplace(dayStart, Tally{dayStart, 0, 0, 0}).first->second;
        // Durations are normalised per take; each take adds exactly 1 to its day's count.
        day.seconds += normalizedSeconds(entry.duration);
        day.words += entry.words;
        day.takes += 1;
    }
    std::vector<Tally> out;
    out.reserve(days.size());
    for (auto& [start, day] : days)
        out.push_back(day);
    return out;
}

std::vector<UsageLedger::Tally> UsageLedger::allTallies(ModelContext& context)
{
    std::vector<Tally> out;
    try {
        // A failed fetch gives an empty list, which makes every history day a target in
        // daysToRaise.
        for (const auto& row : context.fetch<UsageDay>())
            out.push_back(tally(*row));
    } catch (const platform::StoreError&) {
    }
    return out;
}

std::vector<UsageLedger::Tally> UsageLedger::daysToRaise(const std::vector<Tally>& ledger,
                                                         const std::vector<Tally>& history)
{
    std::map<TimePoint, Tally> ledgerDays;
    for (const Tally& raw : ledger) {
        const Tally t = normalized(raw);
        // Ledger rows of one day merge by the larger figure per field, the same rule as
        // collapseDuplicates, while history parts of one day are summed.
        auto [it, inserted] = ledgerDays.try_emplace(t.dayStart, t);
        if (!inserted) {
            it->second.seconds = std::max(it->second.seconds, t.seconds);
            it->second.words = std::max(it->second.words, t.words);
            it->second.takes = std::max(it->second.takes, t.takes);
        }
    }
    std::map<TimePoint, Tally> historyDays;
    for (const Tally& raw : history) {
        const Tally t = normalized(raw);
        auto [it, inserted] = historyDays.try_emplace(t.dayStart, t);
        if (!inserted) {
            it->second.seconds += t.seconds;
            it->second.words += t.words;
            it->second.takes += t.takes;
        }
    }
    std::vector<Tally> targets;
    for (const auto& [day, seen] : historyDays) {
        auto it = ledgerDays.find(day);
        if (it == ledgerDays.end()) {
            targets.push_back(seen);
            continue;
        }
        const Tally& kept = it->second;
        // A day whose row is at least the history in all three figures is skipped. Example: row 10
        // s, 50 words, 3 takes against history 8 s, 60 words, 3 takes gives target 10 s, 60 words,
        // 3 takes.
        if (kept.seconds >= seen.seconds && kept.words >= seen.words && kept.takes >= seen.takes)
            continue;
        targets.push_back({day, std::max(kept.seconds, seen.seconds), std::max(kept.words, seen.words),
                           std::max(kept.takes, seen.takes)});
    }
    // Ledger days absent from the history are never targets and stay as they are.
    return targets;
}

std::int64_t UsageLedger::collapseDuplicates(ModelContext& context)
{
    std::vector<std::shared_ptr<UsageDay>> rows;
    try {
        rows = context.fetch<UsageDay>();
    } catch (const platform::StoreError&) {
        // A failed fetch changes nothing and reports no deletions.
        return 0;
    }
    std::map<TimePoint, std::vector<std::shared_ptr<UsageDay>>> groups;
    for (auto& row : rows)
        groups[row->dayStart()].push_back(row);
    std::int64_t removed = 0;
    for (auto& [day, group] : groups) {
        if (group.size() < 2)
            continue;
        // Each field takes its own maximum, so the result can mix figures from different rows:
        // rows 5 s, 20 words, 1 take and 3 s, 30 words, 2 takes merge into 5 s, 30 words, 2 takes.
        Tally highest{day, 0, 0, 0};
        for (const auto& row : group) {
            const Tally t = normalized(tally(*row));
            highest.seconds = std::max(highest.seconds, t.seconds);
            highest.words = std::max(highest.words, t.words);
            highest.takes = std::max(highest.takes, t.takes);
        }
        // The row fetched first in each group survives; the rest are only removed from the
        // context, and the caller saves.
        group.front()->update(highest);
        for (std::size_t i = 1; i < group.size(); ++i) {
            context.remove(group[i]);
            ++removed;
        }
    }
    return removed;
}

const std::vector<std::string>& UsageLedger::historyFields()
{
    // The order fixes the indexes historyEntry reads: 0 time, 1 duration, 2 to 4 the three texts.
    static const std::vector<std::string> fields{"createdAt", "duration", "editedText", "polishedText",
                                                 "rawTranscript"};
    return fields;
}

UsageLedger::HistoryEntry UsageLedger::historyEntry(const std::vector<platform::Value>& values)
{
    using platform::Codec;
    // A static empty string lets the lambda return a reference when a value holds no string.
    static const std::string none;
    auto text = [](const platform::Value& value) -> const std::string& {
        const auto* string = std::get_if<std::string>(&value);
        return string ? *string : none;
    };
    const std::string& edited = text(values[2]);
    const std::string& polished = text(values[3]);
    // Words come from the first non-empty text: the edited text, else the polished text, else the
    // raw transcript.
    const std::string& chosen = !edited.empty() ? edited : !polished.empty() ? polished : text(values[4]);
    return {Codec<TimePoint>::decode(values[0]), Codec<double>::decode(values[1]),
            static_cast<std::int64_t>(wordCount(chosen))};
}

std::int64_t UsageLedger::collapseAtStart(ModelContext& context)
{
    const std::int64_t collapsed = collapseDuplicates(context);
    // Logged only when at least one row was deleted.
    if (collapsed > 0)
        logger().logf(platform::LogLevel::notice, "Collapsed {} duplicate usage row(s); the highest figure stands.",
                      collapsed);
    return collapsed;
}

void UsageLedger::historyUnread(ModelContext& context, std::int64_t collapsed)
{
    logger().error("Could not read history to reconcile the usage ledger; leaving it for next launch.");
    // The collapse is still saved when it deleted rows, so those deletions do not stay pending;
    // with none, nothing is written.
    if (collapsed > 0)
        save(context);
}

std::int64_t UsageLedger::raiseToHistory(ModelContext& context, const std::vector<HistoryEntry>& entries,
                                         std::int64_t collapsed)
{
    // The ledger is read here, after the history, so takes counted meanwhile are part of the
    // comparison.
    const auto targets = daysToRaise(allTallies(context), historyTallies(entries));
    for (const Tally& target : targets) {
        // Each target overwrites all three figures of its day's row, or becomes a new row.
        if (auto row = fetchDay(target.dayStart, context))
            row->update(target);
        else
            context.insert(std::make_shared<UsageDay>(target.dayStart, target.seconds, target.words, target.takes));
    }
    // One save covers both the collapse and the raises; when neither changed anything, nothing is
    // saved.
    if (!targets.empty() || collapsed > 0)
        save(context);
    // The count is of days raised or created; rows deleted by the collapse are not included.
    return static_cast<std::int64_t>(targets.size());
}

std::int64_t UsageLedger::reconcile(ModelContext& context)
{
    const std::int64_t collapsed = collapseAtStart(context);
    std::vector<HistoryEntry> entries;
    try {
        // Only the fields the tally needs, without making 100,000 records.
        context.scanFields<DictationSession>(historyFields(), [&](const std::vector<platform::Value>& values) {
            entries.push_back(historyEntry(values));
        });
    } catch (const platform::StoreError&) {
        historyUnread(context, collapsed);
        return 0;
    }
    return raiseToHistory(context, entries, collapsed);
}

QCoro::Task<std::int64_t> UsageLedger::reconcileAside(ModelContext& context, std::stop_token stop)
{
    // The collapse runs before the first suspension, on the calling thread.
    const std::int64_t collapsed = collapseAtStart(context);
    std::vector<HistoryEntry> entries;
    try {
        // Wrapped in a std::function to hand the static member to the worker read.
        const std::function<HistoryEntry(const std::vector<platform::Value>&)> entry = &historyEntry;
        // Only store errors are caught here; any other exception, such as the one a stop request
        // raises, leaves the coroutine without raising anything.
        entries = co_await context.mapFieldsAside<DictationSession, HistoryEntry>(historyFields(), entry, stop);
    } catch (const platform::StoreError&) {
        historyUnread(context, collapsed);
        co_return 0;
    }
    // The ledger is read now, on the main thread: a take counted while the history was read already stands in it.
    co_return raiseToHistory(context, entries, collapsed);
}

std::int64_t reconcileUsageLedger(ModelContext& context, platform::UserDefaults& defaults)
{
    // The legacy key is removed before reconciling, whatever the reconciliation then does.
    defaults.remove(std::string(UsageLedger::legacySeedKey));
    return UsageLedger::reconcile(context);
}

QCoro::Task<std::int64_t> reconcileUsageLedgerAside(ModelContext& context, platform::UserDefaults& defaults,
                                                    std::stop_token stop)
{
    defaults.remove(std::string(UsageLedger::legacySeedKey));
    co_return co_await UsageLedger::reconcileAside(context, std::move(stop));
}

} // namespace parlane

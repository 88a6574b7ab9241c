#include "model/PersistenceBootstrap.h"

#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/LaunchNotice.h"
#include "model/RecordSchema.h"
#include "model/TestHost.h"
#include "model/WordReplacement.h"
#include "platform/base/ShownText.h"
#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"
#include "platform/log/TaggedLine.h"

#include <fmt/format.h>

#include "platform/store/StoreError.h"

#include <ctime>
#include <vector>

namespace parlane {

namespace fs = std::filesystem;
using platform::somethingAt;
using platform::ModelContainer;

namespace {

// The engine refuses a file that is no database before SQLite touches it or its side files.
std::unique_ptr<ModelContainer> openOnDisk(const fs::path& store)
{
    return std::make_unique<ModelContainer>(PersistenceBootstrap::schema(), store);
}

// The moved-aside store of an earlier start whose notice was not answered, while its file is still there.
std::optional<PersistenceBootstrap::Outcome> unansweredMoveAside(platform::UserDefaults& defaults)
{
    const auto mark = defaults.dictionaryForKey(kUnansweredMovedAsideStoreKey);
    if (!mark)
        return std::nullopt;
    const auto text = [&mark](const char* key) {
        const auto found = mark->find(key);
        const std::string* value = found == mark->end() ? nullptr : found->second.get<std::string>();
        return value ? *value : std::string();
    };
    // A path longer than the system takes is never there, so only the details need a bound.
    const fs::path store = text("store");
    // Gone: the user has dealt with it.
    if (store.empty() || !somethingAt(store)) {
        defaults.remove(kUnansweredMovedAsideStoreKey);
        return std::nullopt;
    }
    return PersistenceBootstrap::Outcome::movedAside(store, platform::boundedText(text("error")));
}

// The notice of a store moved aside by this start, or by an earlier one: the history of a later start is not the one
// that began empty, so that notice says only where the file went.
LaunchNotice movedAsideNotice(const PersistenceBootstrap::Outcome& moved, bool byThisStart)
{
    const std::string message = byThisStart
        ? *moved.noticeText()
        : "An earlier start of Parlane couldn't open your history file. That file has been kept \u2014 nothing was "
          "deleted \u2014 and moved to:\n\n" +
            moved.store.string() + "\n\nDetails for support:\n" + moved.error;
    return {"Your history file couldn't be opened", message, moved.store, kUnansweredMovedAsideStoreKey};
}

} // namespace

std::string PersistenceBootstrap::Outcome::logLine() const
{
    switch (kind) {
    case Kind::opened: return "[PersistenceBootstrap] store opened";
    case Kind::movedAside: return "[PersistenceBootstrap] store moved aside to " + store.string() + ": " + error;
    case Kind::inMemory: return "[PersistenceBootstrap] store unavailable, running in memory: " + error;
    }
    return {};
}

std::optional<std::string> PersistenceBootstrap::Outcome::noticeText(bool dictationRuns) const
{
    switch (kind) {
    case Kind::opened: return std::nullopt;
    case Kind::movedAside:
        return "Parlane started with an empty history. Your previous history file has been kept \u2014 nothing was "
               "deleted \u2014 and moved to:\n\n" +
            store.string() + "\n\nDetails for support:\n" + error;
    case Kind::inMemory:
        // What kept the store shut comes back at every start: the user can mend the folder.
        return std::string(dictationRuns ? "Dictation works as usual, but nothing" : "Nothing") +
            " is being saved: history, styles and dictionary entries will be gone when you quit. Parlane keeps them in "
            "this folder and couldn't write there:\n\n" +
            store.parent_path().string() +
            "\n\nThis comes back at every start until that folder exists and you may write to it: check its "
            "permissions and that its disk has room, then quit Parlane and start it again.\n\nDetails for support:\n" +
            error;
    }
    return std::nullopt;
}

fs::path PersistenceBootstrap::storeURL(const platform::Library& library)
{
    return library.applicationSupport() / "default.store";
}

platform::Schema PersistenceBootstrap::schema()
{
    return recordSchema();
}

std::string PersistenceBootstrap::timestamp(platform::TimePoint time)
{
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::optional<fs::path> PersistenceBootstrap::moveAside(const fs::path& store, platform::TimePoint now)
{
    if (!somethingAt(store))
        return std::nullopt;
    fs::path destination = store.parent_path() / (store.filename().string() + ".broken-" + timestamp(now));
    if (platform::moveItem(store, destination))
        return std::nullopt;
    // The side files hold committed transactions: they travel with the store or the store goes back.
    std::vector<std::pair<fs::path, fs::path>> moved{{store, destination}};
    for (const char* suffix : ModelContainer::sideFileSuffixes) {
        fs::path side = store.string() + suffix;
        // A file at a side file's name that is not ours (another user's, a link, a second name) is no part of the
        // user's store: under its moved-aside name it would be read as the kept store's log or index.
        if (!platform::isOurFile(side))
            continue;
        fs::path sideDestination = destination.string() + suffix;
        if (platform::moveItem(side, sideDestination)) {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                (void)platform::moveItem(it->second, it->first);
            return std::nullopt;
        }
        moved.emplace_back(side, sideDestination);
    }
    return destination;
}

bool PersistenceBootstrap::moveBack(const fs::path& aside, const fs::path& store)
{
    // What of ours lies at the store's place now was made by our own failed attempt after the move: it gives way. A
    // file there that is not ours was never moved and stays.
    bool complete = true;
    const auto moveBackFile = [&](const std::string& suffix) {
        const fs::path from = aside.string() + suffix;
        const fs::path to = store.string() + suffix;
        std::error_code ignored;
        if (platform::isOurFile(to))
            fs::remove(to, ignored);
        if (somethingAt(from) && platform::moveItem(from, to))
            complete = false;
    };
    moveBackFile("");
    for (const char* suffix : ModelContainer::sideFileSuffixes)
        moveBackFile(suffix);
    return complete;
}

StoreContents PersistenceBootstrap::storeContents(const fs::path& store, const platform::Schema& schema)
{
    if (!somethingAt(store))
        return StoreContents::absent;
    try {
        ModelContainer container(schema, store);
        auto& context = container.mainContext();
        std::int64_t total = context.fetchCount<DictationSession>();
        total += context.fetchCount<CustomStyle>();
        total += context.fetchCount<WordReplacement>();
        return total == 0 ? StoreContents::empty : StoreContents::occupied;
    } catch (...) {
        return StoreContents::occupied;
    }
}

void PersistenceBootstrap::postNotice(const Outcome& outcome, bool dictationRuns)
{
    switch (outcome.kind) {
    case Outcome::Kind::opened: return;
    case Outcome::Kind::movedAside: LaunchNotice::append(movedAsideNotice(outcome, true)); return;
    case Outcome::Kind::inMemory:
        LaunchNotice::append(
            {"Parlane can't save to disk right now", *outcome.noticeText(dictationRuns), std::nullopt, ""});
        return;
    }
}

PersistenceBootstrap::Store PersistenceBootstrap::open(const platform::Environment& environment,
                                                       const platform::Library& library,
                                                       platform::UserDefaults& defaults, bool dictationRuns)
{
    if (isTestHost(environment)) {
        platform::printTaggedLine("PersistenceBootstrap", "test host \u2014 running in memory, not touching the store");
        return {ModelContainer::inMemory(schema()), std::nullopt};
    }
    const fs::path store = storeURL(library);
    const auto now = std::chrono::system_clock::now();
    Store result;
    std::string firstError;
    // Only a file that is itself unusable is moved aside: a full disk, a lock or a permission problem passes,
    // and moving the store then would hide the user's records behind a fresh empty one on the next launch.
    bool unusable = false;
    try {
        (void)platform::createPrivateDirectories(store.parent_path());
        result.container = openOnDisk(store);
        result.outcome = Outcome::opened();
    } catch (const platform::StoreError& error) {
        firstError = error.what();
        unusable = error.fileIsUnusable();
    } catch (const std::exception& error) {
        firstError = error.what();
    }
    if (!result.container && unusable) {
        if (auto aside = moveAside(store, now)) {
            try {
                result.container = openOnDisk(store);
                result.outcome = Outcome::movedAside(*aside, firstError);
            } catch (const std::exception&) {
                // The first failure is the one worth reporting; the user's files go back where they were.
                (void)moveBack(*aside, store);
            }
        }
    }
    if (!result.container) {
        result.container = ModelContainer::inMemory(schema());
        result.outcome = Outcome::inMemory(firstError, store);
    }
    platform::printLine(result.outcome->logLine());
    // Where the user's history went, or that nothing is kept, belongs in the log file too: a notice can be closed.
    const platform::Logger log("store");
    if (result.outcome->kind == Outcome::Kind::movedAside)
        log.error("the history file couldn't be opened and was moved aside to " + result.outcome->store.string() +
                  "; a new empty one is in use: " + result.outcome->error);
    else if (result.outcome->kind == Outcome::Kind::inMemory)
        log.error("the store couldn't be opened; running in memory, nothing is saved until a restart: " +
                  result.outcome->error);
    // Where the history went is told again at each start until the notice is answered. A move of this start takes
    // the mark over: the earlier one is told this once more, and answering it leaves the new mark alone.
    const bool movedNow = result.outcome->kind == Outcome::Kind::movedAside;
    if (auto earlier = unansweredMoveAside(defaults)) {
        LaunchNotice notice = movedAsideNotice(*earlier, false);
        if (movedNow)
            notice.answerMark.clear();
        LaunchNotice::append(std::move(notice));
    }
    if (movedNow)
        defaults.set(kUnansweredMovedAsideStoreKey,
                     platform::DefaultsDictionary{
                         {"store", result.outcome->store.string()},
                         {"error", result.outcome->error},
                     });
    postNotice(*result.outcome, dictationRuns);
    return result;
}

std::unique_ptr<platform::ModelContainer> openPersistentStore(const platform::Environment& environment,
                                                              const platform::Library& library,
                                                              platform::UserDefaults& defaults, bool dictationRuns)
{
    return PersistenceBootstrap::open(environment, library, defaults, dictationRuns).container;
}

} // namespace parlane

/*
 * Carries a user's data from the old sandbox container's Library into the current Library at
 * launch, moving items and never overwriting them. launchPass builds a Plan: plan() handles the
 * store and its side files on every launch. Only until a run finishes with no failures,
 * folderMoves() also covers the models and recordings folders and the preferences plist is noted.
 * execute() first sets aside an empty current store, then moves the store files as one
 * all-or-nothing unit, then moves the other files one at a time, and copies preference keys into
 * UserDefaults. announce() logs a summary and may queue a LaunchNotice. Two UserDefaults keys
 * carry state between launches: whether a clean run has happened, and whether a left-behind store
 * was already reported.
 */
#include "model/ContainerMigration.h"

#include "model/PersistenceBootstrap.h"
#include "model/TestHost.h"
#include "platform/base/Uuid.h"
#include "platform/defaults/PropertyList.h"
#include "platform/files/FileOps.h"
#include "platform/log/TaggedLine.h"

#include <algorithm>

namespace parlane {

namespace fs = std::filesystem;
using platform::somethingAt;
using Item = ContainerMigration::Item;
using Move = ContainerMigration::Move;

namespace {

fs::path withSuffix(const fs::path& path, const std::string& suffix)
{
    return path.parent_path() / (path.filename().string() + suffix);
}

void removeQuietly(const fs::path& path)
{
    // Errors are swallowed because every caller is already on a failure or cleanup path.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Moves that must succeed together (a store and its side files): on the first failure the ones done go back.
bool performAll(const std::vector<Move>& moves)
{
    // Pointers into moves stay valid because the vector is const and is not changed during the
    // loop.
    std::vector<const Move*> done;
    for (const auto& move : moves) {
        if (!ContainerMigration::performMove(move)) {
            // Undoes the moves in reverse order. The result of each undo is discarded, so an item
            // whose undo fails stays at its destination.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                (void)platform::moveItem((*it)->destination, (*it)->source);
            return false;
        }
        done.push_back(&move);
    }
    return true;
}

void append(std::vector<Move>& to, const std::vector<Move>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Returns a pointer into moves, which is valid only while that vector lives unchanged, or nullptr
// when no move has that item.
const Move* firstOf(const std::vector<Move>& moves, Item item)
{
    auto it = std::find_if(moves.begin(), moves.end(), [item](const Move& m) { return m.item == item; });
    return it == moves.end() ? nullptr : &*it;
}

// For example, {"a", "b"} with "\n" gives "a\nb". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

ContainerMigration::Layout ContainerMigration::Layout::current(const fs::path& library,
                                                               const std::string& bundleIdentifier)
{
    // Same field order as Layout: the library root, the store URL from PersistenceBootstrap, the
    // models folder, the recordings folder, and the preferences plist named after the bundle
    // identifier.
    return {library, PersistenceBootstrap::storeURL(platform::Library{library}), library / "Parlane/Models",
            library / "Application Support/Parlane/Recordings",
            library / "Preferences" / (bundleIdentifier + ".plist")};
}

ContainerMigration::Layout ContainerMigration::Layout::sandboxContainer(const fs::path& home,
                                                                        const std::string& bundleIdentifier)
{
    // Uses the same relative layout as current(), rooted at home/Library/Containers/<bundle
    // id>/Data/Library.
    Layout layout = current(home / "Library/Containers" / bundleIdentifier / "Data/Library", bundleIdentifier);
    return layout;
}

void ContainerMigration::runAtLaunch(const platform::Environment& environment, const platform::Library& library,
                                     const fs::path& home, platform::UserDefaults& defaults)
{
    // Under a test host nothing is moved and defaults are neither read nor written.
    if (isTestHost(environment)) {
        platform::printLine("[ContainerMigration] test host \u2014 not migrating");
        return;
    }
    launchPass(Layout::sandboxContainer(home, platform::kBundleIdentifier),
               Layout::current(library.root, platform::kBundleIdentifier), defaults, std::chrono::system_clock::now());
}

void ContainerMigration::launchPass(const Layout& old, const Layout& current, platform::UserDefaults& defaults,
                                    platform::TimePoint now)
{
    // Read before executing. Store planning is not gated by this flag, so an old store that is
    // still present is considered on every launch.
    const bool didRun = defaults.boolForKey(kMigrationDidRunKey);
    Plan thePlan = plan(old, current, now);
    if (!didRun) {
        // Each tuple copies its paths. The same split into free and occupied destinations is
        // applied to both folders.
        for (auto [item, from, to] : {std::tuple{Item::models, old.models, current.models},
                                      std::tuple{Item::recordings, old.recordings, current.recordings}}) {
            // carry holds the moves whose destination is free; taken holds the entries whose name
            // already exists at the destination, and these are only reported.
            auto [carry, taken] = folderMoves(item, from, to);
            append(thePlan.files, carry);
            append(thePlan.skipped, taken);
        }
        // Preferences are taken from the old plist only when the current location has no plist at
        // all.
        if (somethingAt(old.preferences) && !somethingAt(current.preferences))
            thePlan.preferences = Move{Item::preferences, old.preferences, current.preferences};
    }
    Result result = execute(thePlan, defaults);
    // Any failure, including a store move, leaves the flag unset, so the folders and preferences
    // are planned again on the next launch.
    if (!didRun && result.failed.empty())
        defaults.set(kMigrationDidRunKey, true);
    announce(std::move(result), old, defaults);
}

ContainerMigration::Plan ContainerMigration::plan(const Layout& old, const Layout& current, platform::TimePoint now)
{
    Plan result;
    // With no old store there is nothing to judge and the plan stays empty.
    if (!somethingAt(old.store))
        return result;
    std::optional<StoreContents> judgement;
    // The current store is only judged when something is at its path. Otherwise judgement stays
    // empty and counts like absent.
    if (somethingAt(current.store))
        judgement = PersistenceBootstrap::storeContents(current.store, PersistenceBootstrap::schema());

    std::vector<Move> candidates;
    candidates.push_back({Item::store, old.store, current.store});
    // A file at a side file's name that is not ours (another user's, a link, a second name) is no part of the user's
    // store and never travels with it.
    for (const char* suffix : platform::ModelContainer::sideFileSuffixes)
        if (platform::isOurFile(withSuffix(old.store, suffix)))
            candidates.push_back({Item::store, withSuffix(old.store, suffix), withSuffix(current.store, suffix)});

    // No usable current store: the old store and its side files are moved straight in.
    if (!judgement || *judgement == StoreContents::absent) {
        append(result.files, candidates);
    } else if (*judgement == StoreContents::empty) {
        // An empty current store is renamed aside with a timestamp. Its side files get the same
        // tag before their own suffix, so X-s becomes X.superseded-<time>-s and still sits beside
        // X.superseded-<time>.
        const std::string aside = ".superseded-" + timestamp(now);
        result.supersede.push_back({Item::store, current.store, withSuffix(current.store, aside)});
        for (const char* suffix : platform::ModelContainer::sideFileSuffixes)
            if (platform::isOurFile(withSuffix(current.store, suffix)))
                result.supersede.push_back(
                    {Item::store, withSuffix(current.store, suffix), withSuffix(current.store, aside + suffix)});
        append(result.files, candidates);
    } else {
        append(result.skipped, candidates);
    }
    return result;
}

std::pair<std::vector<Move>, std::vector<Move>> ContainerMigration::folderMoves(Item item, const fs::path& from,
                                                                                const fs::path& to)
{
    std::pair<std::vector<Move>, std::vector<Move>> result;
    if (!somethingAt(from))
        return result;
    std::vector<std::string> names;
    std::error_code ec;
    // Any read error stops the loop and returns an empty pair, so a folder that can't be listed
    // fully is not moved in pieces.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Hidden entries (names starting with ".") are left behind.
        if (!name.starts_with("."))
            names.push_back(std::move(name));
    }
    if (ec)
        return result;
    // Sorting makes the order of moves, log counts and listed paths independent of directory
    // order.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Each top-level entry becomes one move, so a subfolder travels whole or not at all.
        Move move{item, from / name, to / name};
        (somethingAt(move.destination) ? result.second : result.first).push_back(std::move(move));
    }
    return result;
}

ContainerMigration::Result ContainerMigration::execute(const Plan& plan, platform::UserDefaults& defaults)
{
    Result result;
    // The store and its side files travel as one unit, also when an empty store is set aside: a store without
    // its write-ahead log loses committed history.
    bool supersedeFailed = false;
    // Setting aside runs first. If it fails, the store moves below are counted as failed without
    // being tried, so the old store never goes onto a current store that is still in place.
    if (!plan.supersede.empty()) {
        if (performAll(plan.supersede)) {
            result.superseded = plan.supersede;
        } else {
            supersedeFailed = true;
            append(result.failed, plan.supersede);
        }
    }
    std::vector<Move> storeMoves;
    // Only store moves are grouped together; plan.files may also hold folder entries.
    for (const auto& move : plan.files)
        if (move.item == Item::store)
            storeMoves.push_back(move);
    if (!storeMoves.empty()) {
        if (!supersedeFailed && performAll(storeMoves))
            append(result.moved, storeMoves);
        else
            append(result.failed, storeMoves);
    }
    // Folder entries succeed or fail one by one, and a failure does not undo the others.
    for (const auto& move : plan.files) {
        if (move.item == Item::store)
            continue;
        (performMove(move) ? result.moved : result.failed).push_back(move);
    }
    if (plan.preferences)
        result.preferenceKeys = copyPreferenceKeys(plan.preferences->source, defaults);
    result.skipped = plan.skipped;
    return result;
}

bool ContainerMigration::performMove(const Move& move)
{
    (void)platform::createPrivateDirectories(move.destination.parent_path());
    // A falsy moveItem result is treated as success here. Otherwise the item is copied and then
    // swapped into place.
    if (!platform::moveItem(move.source, move.destination))
        return true;
    return copyThenReplace(move);
}

bool ContainerMigration::copyThenReplace(const Move& move)
{
    // A random name keeps this copy from colliding with a leftover partial file or a concurrent
    // one.
    const fs::path partial = withSuffix(move.destination, ".partial-" + platform::Uuid::random().toString());
    std::error_code ec;
    // copy_symlinks copies symbolic links as links instead of following them.
    fs::copy(move.source, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        removeQuietly(partial);
        return false;
    }
    auto a = itemSize(move.source);
    auto b = itemSize(partial);
    // The copy is accepted only if both sizes can be read and match, and the rename into place
    // succeeds. Otherwise the partial copy is removed and the source is left as it was.
    if (!a || !b || *a != *b || platform::moveItem(partial, move.destination)) {
        removeQuietly(partial);
        return false;
    }
    // The source is deleted only once the destination is in place.
    removeQuietly(move.source);
    return true;
}

std::optional<std::int64_t> ContainerMigration::itemSize(const fs::path& path)
{
    return platform::itemSize(path);
}

std::vector<std::string> ContainerMigration::copyPreferenceKeys(const fs::path& plist, platform::UserDefaults& defaults)
{
    // A key is skipped when it starts with any of these prefixes. For example, "NSWindow Frame
    // main" and "AppleLanguages" are skipped.
    static const char* const systemPrefixes[] = {"NS", "Apple", "com.apple", "_", "WebKit", "Metal"};
    std::vector<std::string> copied;
    // An unreadable or missing plist copies nothing and reports no keys.
    auto dictionary = platform::readPropertyListFile(plist);
    if (!dictionary)
        return copied;
    for (const auto& [key, value] : *dictionary) {
        bool system = std::any_of(std::begin(systemPrefixes), std::end(systemPrefixes),
                                  [&key](const char* prefix) { return key.starts_with(prefix); });
        // Keys already present in defaults keep their current value.
        if (system || defaults.object(key))
            continue;
        defaults.set(key, value);
        copied.push_back(key);
    }
    return copied;
}

std::string ContainerMigration::summaryLine(const Result& result)
{
    if (result.empty())
        return "[ContainerMigration] nothing to carry";
    // For example: "[ContainerMigration] moved 3, skipped 0, superseded 0, failed 1, preference
    // keys 2, will try again next launch".
    std::string line = "[ContainerMigration] moved " + std::to_string(result.moved.size()) + ", skipped " +
        std::to_string(result.skipped.size()) + ", superseded " + std::to_string(result.superseded.size()) +
        ", failed " + std::to_string(result.failed.size()) + ", preference keys " +
        std::to_string(result.preferenceKeys.size());
    if (!result.failed.empty())
        line += ", will try again next launch";
    if (const Move* stranded = firstOf(result.skipped, Item::store))
        line += ", STORE LEFT IN CONTAINER at " + stranded->source.string();
    return line;
}

ContainerMigration::Result ContainerMigration::announce(Result result, const Layout& old,
                                                        platform::UserDefaults& defaults)
{
    platform::printLine(summaryLine(result));
    const bool stranded = firstOf(result.skipped, Item::store) != nullptr;
    bool holdBack = false;
    // The notice is held back only when the sole news is a store left behind that was already
    // reported on an earlier launch, so the same warning is not shown again.
    if (stranded && result.moved.empty() && result.superseded.empty() && result.preferenceKeys.empty() &&
        result.failed.empty())
        holdBack = defaults.boolForKey(kStrandedStoreNoticedKey);
    // Set after the read above, so the first launch that finds a stranded store still shows the
    // notice.
    if (stranded)
        defaults.set(kStrandedStoreNoticedKey, true);
    if (!holdBack)
        if (auto notice = launchNotice(result, old))
            LaunchNotice::append(std::move(*notice));
    return result;
}

std::optional<LaunchNotice> ContainerMigration::launchNotice(const Result& result, const Layout& old)
{
    if (result.empty())
        return std::nullopt;

    std::vector<std::string> bullets;
    // labels is indexed by the enum value of item.
    for (Item item : {Item::store, Item::models, Item::recordings, Item::preferences}) {
        auto n =
            std::count_if(result.moved.begin(), result.moved.end(), [item](const Move& m) { return m.item == item; });
        if (n == 0)
            continue;
        static const char* const labels[] = {"your dictation history", "downloaded models", "recordings",
                                             "your settings and key binds"};
        // For example, two moved models give "• downloaded models (2 files)"; one gives "(1
        // file)".
        bullets.push_back("\u2022 " + std::string(labels[static_cast<int>(item)]) + " (" + std::to_string(n) + " file" +
                          (n == 1 ? "" : "s") + ")");
    }
    // Preference keys get their own bullet without a count, because they are copied rather than
    // moved.
    if (!result.preferenceKeys.empty())
        bullets.push_back("\u2022 your settings and key binds");

    std::vector<std::string> paragraphs;
    // Happens when the result holds only skipped, superseded or failed items.
    if (bullets.empty())
        paragraphs.push_back("Nothing needed to be moved.");
    else
        paragraphs.push_back("This version keeps its files in your Library folder instead of a sandbox container, so "
                             "the update brought them across:\n\n" +
                             joined(bullets, "\n"));
    if (!result.superseded.empty())
        paragraphs.push_back("An empty history file was already at the new location. Your history took its place, "
                             "and the empty one was kept, not deleted, at:\n\n" +
                             pathList(result.superseded));
    const Move* strandedStore = firstOf(result.skipped, Item::store);
    if (strandedStore)
        paragraphs.push_back(
            "Your dictation history from before the update is still in the old container and is NOT what Parlane is "
            "showing you. Nothing was deleted. It is at:\n\n" +
            strandedStore->source.string() +
            "\n\nParlane will not choose between two histories on its own. To use that one instead, quit Parlane, "
            "move this file somewhere else:\n\n" +
            strandedStore->destination.string() +
            "\n\nand start Parlane again \u2014 it will carry the old history across.");
    std::vector<Move> otherSkipped;
    for (const auto& move : result.skipped)
        if (move.item != Item::store)
            otherSkipped.push_back(move);
    if (!otherSkipped.empty())
        paragraphs.push_back("Left in the old container, because a file is already at the new location and Parlane "
                             "will not write over one:\n\n" +
                             pathList(otherSkipped) +
                             "\n\nMove or rename what is there and restart Parlane if you want the old copy instead.");
    if (!result.failed.empty())
        paragraphs.push_back("Could not be moved this time. Parlane will try these again the next time it starts:\n\n" +
                             pathList(result.failed));
    // Names the parent of old.library. For the sandbox layout this is the container's Data
    // directory.
    paragraphs.push_back("Nothing was deleted. The old container is still at:\n\n" +
                         old.library.parent_path().string());

    LaunchNotice notice;
    // The title follows a precedence: a stranded store first, then anything skipped or failed,
    // then full success.
    if (strandedStore)
        notice.title = "Your earlier dictation history is not in this window";
    else if (!result.skipped.empty() || !result.failed.empty())
        notice.title = "Some of your Parlane data stayed behind";
    else
        notice.title = "Your Parlane data moved with the update";
    notice.message = joined(paragraphs, "\n\n");
    // The stranded store is revealed first. Failing that, the first set-aside file is revealed.
    // Otherwise nothing is revealed.
    if (strandedStore)
        notice.reveal = strandedStore->source;
    else if (!result.superseded.empty())
        notice.reveal = result.superseded.front().destination;
    return notice;
}

std::string ContainerMigration::pathList(const std::vector<Move>& moves)
{
    std::vector<std::string> lines;
    // Lists destinations, even for skipped or failed moves, and shows at most five. For example, 8
    // moves give five lines plus "…and 3 more".
    for (std::size_t i = 0; i < moves.size() && i < 5; ++i)
        lines.push_back("\u2022 " + moves[i].destination.string());
    if (moves.size() > 5)
        lines.push_back("\u2022 \u2026and " + std::to_string(moves.size() - 5) + " more");
    return joined(lines, "\n");
}

std::string ContainerMigration::timestamp(platform::TimePoint time)
{
    // Uses PersistenceBootstrap's format so set-aside names match the ones it produces.
    return PersistenceBootstrap::timestamp(time);
}

} // namespace parlane

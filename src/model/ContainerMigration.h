#pragma once
// Carries what an older, sandboxed install left in its container (store, models, recordings, preference keys)
// to this install's places in the Library folder, at each launch before the store opens. Nothing at a new
// place is ever written over, nothing is deleted that was not first copied and verified, and what stays behind
// is reported in a start-up notice.

#include "model/LaunchNotice.h"
#include "model/RawEnum.h"
#include "platform/base/Environment.h"
#include "platform/files/Library.h"
#include "platform/base/LocalDay.h"
#include "platform/defaults/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane {

class ContainerMigration {
public:
    enum class Item { store, models, recordings, preferences };

    // The places of one install.
    struct Layout {
        std::filesystem::path library, store, models, recordings, preferences;

        // This install: below the Library folder.
        static Layout current(const std::filesystem::path& library, const std::string& bundleIdentifier);
        // The old sandboxed install: home + "Library/Containers/<bundle id>/Data/Library".
        static Layout sandboxContainer(const std::filesystem::path& home, const std::string& bundleIdentifier);

        friend bool operator==(const Layout&, const Layout&) = default;
    };

    struct Move {
        Item item;
        std::filesystem::path source, destination;
        friend bool operator==(const Move&, const Move&) = default;
    };

    struct Plan {
        std::vector<Move> files;         // moves to carry out
        std::vector<Move> supersede;     // moves that first set an empty store at the new place aside
        std::vector<Move> skipped;       // not carried: the destination is taken
        std::optional<Move> preferences; // old preferences whose keys are copied (the file is never moved)
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    struct Result {
        std::vector<Move> moved, skipped, superseded, failed;
        std::vector<std::string> preferenceKeys;
        bool empty() const
        {
            return moved.empty() && skipped.empty() && superseded.empty() && failed.empty() && preferenceKeys.empty();
        }
    };

    // The defaults flags.
    static constexpr const char* kMigrationDidRunKey = "parlane.container.migrationDidRun";
    static constexpr const char* kStrandedStoreNoticedKey = "parlane.container.strandedStoreNoticed";

    // At launch: on a test host prints "[ContainerMigration] test host — not migrating" and does nothing;
    // otherwise runs launchPass from the old container in the user's `home` folder to the Library folder.
    static void runAtLaunch(const platform::Environment& environment, const platform::Library& library,
                            const std::filesystem::path& home, platform::UserDefaults& defaults);

    // One pass: the full pass (store, models, recordings, preference keys) until one ends without a failed
    // move, afterwards only the store part.
    static void launchPass(const Layout& old, const Layout& current, platform::UserDefaults& defaults,
                           platform::TimePoint now);

    // The plan for the store and its side files.
    static Plan plan(const Layout& old, const Layout& current, platform::TimePoint now);
    // The old folder's visible entries by name: (moves to carry, moves whose destination is taken).
    static std::pair<std::vector<Move>, std::vector<Move>> folderMoves(Item item, const std::filesystem::path& from,
                                                                       const std::filesystem::path& to);
    static Result execute(const Plan& plan, platform::UserDefaults& defaults);
    // Prints the summary line and queues the notice (a stranded store is told once); returns the result.
    static Result announce(Result result, const Layout& old, platform::UserDefaults& defaults);

    static bool performMove(const Move& move);
    // Copies to "<destination>.partial-<uuid>", compares sizes, renames into place, then removes the source.
    static bool copyThenReplace(const Move& move);
    static std::optional<std::int64_t> itemSize(const std::filesystem::path& path);
    // Copies the application's keys of an old preferences file that have no value yet; the copied keys.
    static std::vector<std::string> copyPreferenceKeys(const std::filesystem::path& plist,
                                                       platform::UserDefaults& defaults);
    static std::string summaryLine(const Result& result);
    static std::optional<LaunchNotice> launchNotice(const Result& result, const Layout& old);
    static std::string pathList(const std::vector<Move>& moves);
    static std::string timestamp(platform::TimePoint time);
};

template <>
struct RawEnumTraits<ContainerMigration::Item> {
    static constexpr std::array<std::string_view, 4> raw{"store", "models", "recordings", "preferences"};
};

} // namespace parlane

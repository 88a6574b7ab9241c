#pragma once
// Opens the store of the five record types at launch and never leaves the application without one: a store
// file that is unusable (no database, corrupt, newer schema) is moved aside under a dated name (with its side
// files) and a fresh one opened; any other failure, or a fresh store that fails too, leaves the file in its place
// and the store lives in memory. The outcome is printed and queued as a start-up notice. The notice of a store moved
// aside is kept with the defaults until it is answered and queued again at each start until then.

#include "platform/base/Environment.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Library.h"
#include "platform/base/LocalDay.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/Schema.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parlane {

enum class StoreContents { absent, empty, occupied };

// The defaults key of the moved-aside store whose notice is not answered yet: a dictionary of "store" (its path)
// and "error".
inline constexpr const char* kUnansweredMovedAsideStoreKey = "parlane.store.unansweredMovedAside";

class PersistenceBootstrap {
public:
    struct Outcome {
        enum class Kind { opened, movedAside, inMemory };
        Kind kind = Kind::opened;
        std::filesystem::path store; // movedAside: where the old store file now lies; inMemory: the store file
        std::string error;           // movedAside, inMemory: description of the first failure

        static Outcome opened() { return {}; }
        static Outcome movedAside(std::filesystem::path store, std::string error)
        {
            return {Kind::movedAside, std::move(store), std::move(error)};
        }
        static Outcome inMemory(std::string error, std::filesystem::path store)
        {
            return {Kind::inMemory, std::move(store), std::move(error)};
        }

        // The "[PersistenceBootstrap] …" line for standard output.
        std::string logLine() const;
        // The notice's message; nothing for opened. Where no speech engine runs it does not speak of dictation.
        std::optional<std::string> noticeText(bool dictationRuns = true) const;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct Store {
        std::unique_ptr<platform::ModelContainer> container;
        std::optional<Outcome> outcome; // nothing on a test host
    };

    // "default.store" in the Application Support folder.
    static std::filesystem::path storeURL(const platform::Library& library);
    static platform::Schema schema();
    // Local wall-clock time as "yyyyMMdd-HHmmss".
    static std::string timestamp(platform::TimePoint time);

    // Moves the store file and its "-wal"/"-shm" files to "<name>.broken-<timestamp>" (+ suffix), all or none:
    // nothing is written over, and if a side file cannot follow, what moved goes back. Only side files of ours follow:
    // one that is not (another user's, a link, a second name) stays where it is. The new store path, or nothing when no store file was there or it
    // could not be moved.
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& store, platform::TimePoint now);
    // Undoes moveAside: whatever is at the store's place (and its side files) gives way to the moved-aside files.
    // False when a file could not go back.
    static bool moveBack(const std::filesystem::path& aside, const std::filesystem::path& store);

    // Whether a store file holds the user's records (takes, custom styles, word replacements); a store that
    // cannot be read counts as occupied.
    static StoreContents storeContents(const std::filesystem::path& store, const platform::Schema& schema);

    // The whole open sequence; prints the outcome line and queues its notice, after the notice of an earlier
    // moved-aside store that `defaults` marks as unanswered (unless that file is gone).
    static Store open(const platform::Environment& environment, const platform::Library& library,
                      platform::UserDefaults& defaults, bool dictationRuns = true);
    // Queues the start-up notice of an outcome (nothing for opened); a moved-aside store's carries the mark's key.
    static void postNotice(const Outcome& outcome, bool dictationRuns = true);
};

// The store container for the life of the process (in memory on a test host); never fails.
std::unique_ptr<platform::ModelContainer> openPersistentStore(const platform::Environment& environment,
                                                              const platform::Library& library,
                                                              platform::UserDefaults& defaults,
                                                              bool dictationRuns = true);

} // namespace parlane

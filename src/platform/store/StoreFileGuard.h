#pragma once
// Every file SQLite opens (a store, its "-wal", "-shm" and journal, a temporary file) is opened as our own files
// are (ReadableFile): never through a link, a regular file, ours, with one name. The check is made on the very
// descriptor SQLite goes on to use, inside SQLite's own open, so that nothing can be put at the name between a check
// and the open. What SQLite makes is the user's alone, and it never hands a file of ours to another owner (as root
// it gives a new "-wal" the owner and mode of whatever is at the store's name at that moment).

#include <filesystem>
#include <optional>
#include <system_error>

namespace parlane::platform {

class StoreFileGuard {
public:
    // Puts the check into SQLite's file layer for the whole process; the first call does it, before the first open
    // (the layer's calls may not change while a file opens), and later calls do nothing. Throws StoreError when
    // SQLite's file layer cannot take it.
    static void install();

    struct Refusal {
        std::filesystem::path file;
        std::error_code error; // one of ReadableFile's refused kinds
    };

    // The files refused on this thread while it lives (SQLite opens on the thread that calls it); watches nest.
    class Watch {
    public:
        Watch();
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // The first file refused, if any.
        const std::optional<Refusal>& refused() const { return refused_; }

    private:
        std::optional<Refusal> refused_;
        std::optional<Refusal>* outer_;
    };
};

} // namespace parlane::platform

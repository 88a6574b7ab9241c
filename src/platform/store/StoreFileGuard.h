#pragma once
// Every file SQLite opens (a store, its "-wal", "-shm" and journal, a temporary file) is opened as our own files
// are (ReadableFile): never through a link, a regular file, ours, with one name. The check is made on the very
// descriptor SQLite goes on to use, inside SQLite's own open, so that nothing can be put at the name between a check
// and the open. What SQLite makes is the user's alone, and it never hands a file of ours to another owner (as root
// it gives a new "-wal" the owner and mode of whatever is at the store's name at that moment). SQLite's own devices
// (/dev/urandom, /dev/null) are opened as they are.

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
        std::error_code error; // refused: one of ReadableFile's refused kinds; read-only: why it cannot be written
    };

    // What befalls the files of one store (the store file and its side files) that SQLite opens on this thread
    // while the watch lives (SQLite opens on the thread that calls it); watches nest, each hearing of its own store.
    class Watch {
    public:
        explicit Watch(std::filesystem::path store);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // The first of them refused, if any.
        const std::optional<Refusal>& refused() const { return refused_; }
        // The first of them that could not be opened for writing (its mode, a read-only file system): SQLite goes on
        // with it read-only, and no save would reach the disk.
        const std::optional<Refusal>& readOnly() const { return readOnly_; }

    private:
        friend class StoreFileGuard;
        bool concerns(const char* file) const;

        std::filesystem::path store_;
        std::optional<Refusal> refused_;
        std::optional<Refusal> readOnly_;
        Watch* outer_;
    };

private:
    // open(2) as SQLite's unix file layer calls it.
    static int open(const char* path, int flags, int mode);
    // The innermost watch of this thread that hears of `file`, if any.
    static Watch* watchOf(const char* file);
};

} // namespace parlane::platform

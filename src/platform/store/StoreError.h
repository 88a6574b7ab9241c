#pragma once
// The failure of a store operation: opening, fetching, counting or saving.

#include <stdexcept>
#include <string>

namespace parlane::platform {

class StoreError : public std::runtime_error {
public:
    // `code` is SQLite's result code, or 0 for failures of our own (injected, schema, version).
    explicit StoreError(const std::string& description, int code = 0, bool newerSchema = false)
        : std::runtime_error(description), code_(code), newerSchema_(newerSchema)
    {
    }

    int code() const { return code_; }

    // Whether the file itself is unusable (no database, corrupt, or written by a newer program), as opposed to
    // a passing fault of the disk or the system (I/O, full, permission, locked, busy) that leaves the file sound.
    bool fileIsUnusable() const
    {
        constexpr int corrupt = 11, notADatabase = 26; // SQLITE_CORRUPT, SQLITE_NOTADB
        const int primary = code_ & 0xff;
        return newerSchema_ || primary == corrupt || primary == notADatabase;
    }

private:
    int code_;
    bool newerSchema_;
};

} // namespace parlane::platform

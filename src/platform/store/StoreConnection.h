#pragma once
// The one SQLite connection of a store file, shared by every container opened on that file in
// this process: one connection is the one writer (Debian 12's SQLite has a WAL bug that needs two
// connections writing or checkpointing at once). It is used from the thread that opened it only (its
// statement cache has no lock), so a second container of the file must be opened on that thread too.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/store/FetchDescriptor.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreError.h"

#include <fmt/format.h>

struct sqlite3_context;
struct sqlite3_value;

namespace parlane::platform {

class StoreConnection {
public:
    // Opens (or creates) the file and brings its tables up to `schema`; throws StoreError, or
    // std::logic_error when the file's connection is open on another thread.
    static std::shared_ptr<StoreConnection> open(const std::filesystem::path& file, const Schema& schema);
    static std::shared_ptr<StoreConnection> openInMemory(const Schema& schema);

    explicit StoreConnection(const std::string& location);

    SQLite::Database& database() { return db_; }
    // A prepared statement kept for reuse, reset and with its bindings cleared.
    SQLite::Statement& statement(const std::string& sql);
    // The next row number of a table: above every row that was ever handed out in this process.
    std::int64_t allocateRow(const Entity& entity);

    // SQL's parlane_text_match(text) answers with `match` while the returned guard lives (false otherwise): a
    // fetch's text condition runs inside SQLite's scan.
    class TextMatchScope {
    public:
        TextMatchScope(StoreConnection& connection, const TextMatch* match);
        ~TextMatchScope();
        TextMatchScope(const TextMatchScope&) = delete;
        TextMatchScope& operator=(const TextMatchScope&) = delete;

    private:
        StoreConnection& connection_;
        const TextMatch* before_;
    };

private:
    void prepare(const Schema& schema);
    static void textMatchFunction(sqlite3_context* context, int count, sqlite3_value** values);

    SQLite::Database db_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::unordered_map<std::string, std::int64_t> nextRow_; // by table
    const TextMatch* textMatch_ = nullptr;
};

// Runs fn, turning SQLite's exceptions into StoreError with SQLite's result code.
template <class Fn>
auto translatingErrors(Fn&& fn)
{
    try {
        return fn();
    } catch (const SQLite::Exception& e) {
        throw StoreError(fmt::format("{} (SQLite error {})", e.what(), e.getErrorCode()), e.getErrorCode());
    }
}

// Quotes a table or column name (names come from code; quoting keeps keywords usable).
std::string quotedName(std::string_view name);

} // namespace parlane::platform

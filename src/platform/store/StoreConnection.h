#pragma once
// The one SQLite connection of a store file, shared by every container opened on that file in
// this process: one connection is the one writer (Debian 12's SQLite has a WAL bug that needs two
// connections writing or checkpointing at once). It is used from the thread that opened it only (its
// statement cache has no lock), so a second container of the file must be opened on that thread too.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/store/FetchDescriptor.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreError.h"

#include <fmt/format.h>

struct sqlite3_context;
struct sqlite3_value;

namespace parlane::platform {

// A read-only connection of its own to a store file, for reads on a worker while the main thread goes on. It never
// writes, nor checkpoints, not even when it closes, so the file keeps one writer. Each read sees what was saved when
// it began; one read runs at a time.
class StoreReader {
public:
    explicit StoreReader(std::filesystem::path file);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Runs `sql` with `values` bound in order, `match` answering parlane_text_match, and hands every result row's
    // first `columns` columns to `visit`. A stop request interrupts SQLite within a few thousand steps and throws
    // CancellationError; other failures throw StoreError.
    void read(const std::string& sql, const std::vector<Value>& values, const TextMatch* match, std::size_t columns,
              const std::stop_token& stop, const std::function<void(std::vector<Value>&)>& visit);

private:
    const std::filesystem::path file_;
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_; // opened by the first read
    const TextMatch* textMatch_ = nullptr;
};

class StoreConnection {
public:
    // Opens (or creates) the file and brings its tables up to `schema`; throws StoreError, or
    // std::logic_error when the file's connection is open on another thread.
    static std::shared_ptr<StoreConnection> open(const std::filesystem::path& file, const Schema& schema);
    static std::shared_ptr<StoreConnection> openInMemory(const Schema& schema);

    explicit StoreConnection(const std::string& location);

    SQLite::Database& database() { return db_; }
    // The reader of the file (made once, shared by every read aside); none for a store in memory.
    std::shared_ptr<StoreReader> reader();
    // A prepared statement kept for reuse, reset and with its bindings cleared.
    SQLite::Statement& statement(const std::string& sql);
    // The next row number of a table: above every row that was ever handed out in this process.
    std::int64_t allocateRow(const Entity& entity);
    // Grows with every row this connection writes (whichever container's save wrote it): a read aside that saw it
    // change while it read holds rows of before the save.
    std::int64_t writes();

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

    SQLite::Database db_;
    std::shared_ptr<StoreReader> reader_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::unordered_map<std::string, std::int64_t> nextRow_; // by table
    const TextMatch* textMatch_ = nullptr;
};

// Reads a column into `slot`, reusing the text buffer it may already hold.
void readColumn(SQLite::Statement& statement, int index, Value& slot);
// Binds a value to a parameter (1-based); a text is bound without a copy, so it must outlive the statement's run.
void bindValue(SQLite::Statement& statement, int index, const Value& value);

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

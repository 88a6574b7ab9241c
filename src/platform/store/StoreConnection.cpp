#include "platform/store/StoreConnection.h"

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFileGuard.h"

namespace parlane::platform {

namespace {

std::mutex registryMutex;
std::map<std::filesystem::path, std::weak_ptr<StoreConnection>> registry;

const char* sqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::integer: return "INTEGER";
    case ColumnType::real: return "REAL";
    case ColumnType::text: return "TEXT";
    }
    return "BLOB";
}

// Whether a log of the user's with transactions in it is beside the store: a session of theirs may be using the
// store's index ("-shm") with it. An empty one (the leftover of an open that failed) holds none.
bool logBeside(const std::filesystem::path& store)
{
    struct stat info {};
    const std::filesystem::path log = store.string() + "-wal";
    return ::lstat(log.c_str(), &info) == 0 && info.st_uid == ::geteuid() && info.st_size > 0;
}

// The store refused for a file of its own that is not ours: it is taken as no database of ours, and moved aside as
// one, rather than kept shut at every start. An index that is not needed (dropIndexNotOurs) but could not go keeps
// the store shut where it is instead: a fresh store beside it would meet it all the same.
StoreError notOurs(const std::filesystem::path& store, const StoreFileGuard::Refusal& refusal)
{
    const std::string what =
        refusal.file == store ? refusal.error.message() : refusal.file.string() + ": " + refusal.error.message();
    if (refusal.file.native() == store.native() + "-shm" && !logBeside(store))
        return StoreError(fmt::format("unable to open database file ({}) (SQLite error 14)", what), SQLITE_CANTOPEN);
    return StoreError(fmt::format("file is not a database ({}) (SQLite error 26)", what), SQLITE_NOTADB);
}

// A store whose files SQLite could open only for reading: no save would reach the disk.
StoreError readOnly(const StoreFileGuard::Refusal& file)
{
    return StoreError(fmt::format("attempt to write a readonly database ({}: {}) (SQLite error 8)", file.file.string(),
                                  file.error.message()),
                      SQLITE_READONLY);
}

// Runs `fn(watch)`, in which SQLite opens the store's files, as translatingErrors does; a failure that comes of a
// file refused as not ours, or of one that may only be read, says which.
template <class Fn>
auto openingFilesOf(const std::filesystem::path& store, Fn&& fn)
{
    const StoreFileGuard::Watch watch(store);
    try {
        return translatingErrors([&] { return fn(watch); });
    } catch (const StoreError& error) {
        if (watch.refused())
            throw notOurs(store, *watch.refused());
        if (watch.readOnly() && (error.code() & 0xff) == SQLITE_READONLY)
            throw readOnly(*watch.readOnly());
        throw;
    }
}

// The index of a store's log ("-shm") holds nothing of the store: the first connection builds it again from the log.
// One at its name that is refused, with no log of the user's beside it, belongs to no session of the user's and is
// not needed: it goes, where the folder is the user's, and is left alone elsewhere.
void dropIndexNotOurs(const std::filesystem::path& store)
{
    const std::filesystem::path index = store.string() + "-shm";
    std::error_code error;
    if (ReadableFile::open(index, error, ReadableFile::Links::refuse) || !ReadableFile::isRefusedKind(error) ||
        logBeside(store))
        return;
    struct stat folder {};
    if (::stat(store.parent_path().c_str(), &folder) != 0 || folder.st_uid != ::geteuid())
        return;
    if (::unlink(index.c_str()) == 0)
        Logger("Store").notice(
            fmt::format("Removed {} ({}): SQLite makes the store's index again", index.string(), error.message()));
}

// SQLite, given a file that is no database, clears the "-wal" and "-shm" files beside it before it reports the
// fault: such a file is refused before SQLite sees it, so nothing of it changes. A file SQLite would refuse as not
// ours (a link, a FIFO, another user's) is refused here too, without waiting on it. An empty file is a new database.
void refuseWhatIsNoDatabase(const std::filesystem::path& file)
{
    static constexpr char header[] = "SQLite format 3"; // with its NUL: 16 bytes
    std::error_code error;
    const auto opened = ReadableFile::open(file, error, ReadableFile::Links::refuse);
    if (!opened) {
        if (ReadableFile::isRefusedKind(error))
            throw notOurs(file, {file, error});
        return; // absent, a folder, or a fault SQLite reports in its own words
    }
    char start[sizeof header] = {};
    std::size_t got = 0;
    while (got < sizeof start) {
        const ssize_t count = ::read(opened->descriptor(), start + got, sizeof start - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += std::size_t(count);
    }
    if (got != 0 && (got != sizeof start || std::memcmp(start, header, sizeof start) != 0))
        throw StoreError("file is not a database (SQLite error 26)", SQLITE_NOTADB);
}

// The place of a store's connection; StoreFileGuard checks each file SQLite opens from then on.
const std::string& guarded(const std::string& location)
{
    StoreFileGuard::install();
    return location;
}

} // namespace

std::string quotedName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

namespace {

// parlane_text_match(text): what the match in the slot given as user data says of the text, false without one.
void textMatchFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const TextMatch* match = *static_cast<const TextMatch* const*>(sqlite3_user_data(context));
    const int type = sqlite3_value_type(values[0]);
    if (!match || (type != SQLITE_TEXT && type != SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(values[0]))
                                            : sqlite3_value_blob(values[0]);
    const std::string_view text(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    // No exception may cross SQLite's C frames: it ends the statement with an error instead.
    try {
        sqlite3_result_int(context, (*match)(text) ? 1 : 0);
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

void addTextMatch(SQLite::Database& db, const TextMatch** slot)
{
    const int status = sqlite3_create_function_v2(db.getHandle(), "parlane_text_match", 1,
                                                  SQLITE_UTF8 | SQLITE_DIRECTONLY, slot, &textMatchFunction, nullptr,
                                                  nullptr, nullptr);
    if (status != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), status);
}

// Asks SQLite to give up the running statement once the read is to stop.
int stopRequested(void* token)
{
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

} // namespace

void readColumn(SQLite::Statement& statement, int index, Value& slot)
{
    SQLite::Column column = statement.getColumn(index);
    switch (column.getType()) {
    case SQLITE_INTEGER: slot = column.getInt64(); break;
    case SQLITE_FLOAT: slot = column.getDouble(); break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const std::string_view bytes(static_cast<const char*>(column.getBlob()), column.getBytes());
        if (auto* text = std::get_if<std::string>(&slot))
            text->assign(bytes);
        else
            slot = std::string(bytes);
        break;
    }
    default: slot = Value{};
    }
}

void bindValue(SQLite::Statement& statement, int index, const Value& value)
{
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                statement.bind(index);
            else if constexpr (std::is_same_v<V, std::string>)
                statement.bindNoCopy(index, v);
            else
                statement.bind(index, v);
        },
        value);
}

StoreReader::StoreReader(std::filesystem::path file) : file_(std::move(file)) {}

StoreReader::~StoreReader() = default;

void StoreReader::read(const std::string& sql, const std::vector<Value>& values, const TextMatch* match,
                       std::size_t columns, const std::stop_token& stop,
                       const std::function<void(std::vector<Value>&)>& visit)
{
    const std::lock_guard lock(mutex_);
    checkCancellation(stop);
    bool interrupted = false;
    // SQLite opens the side files as the first statement runs.
    openingFilesOf(file_, [&](const StoreFileGuard::Watch&) {
        if (!db_) {
            auto db = std::make_unique<SQLite::Database>(guarded(file_.string()),
                                                         SQLite::OPEN_READONLY | SQLite::OPEN_NOFOLLOW);
            if (sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
                throw SQLite::Exception(db->getHandle(), SQLITE_ERROR);
            addTextMatch(*db, &textMatch_);
            db_ = std::move(db);
        }
        SQLite::Statement query(*db_, sql);
        for (std::size_t i = 0; i < values.size(); ++i)
            bindValue(query, static_cast<int>(i) + 1, values[i]);
        textMatch_ = match;
        sqlite3_progress_handler(db_->getHandle(), 4096, &stopRequested, const_cast<std::stop_token*>(&stop));
        struct Reset {
            StoreReader& reader;
            ~Reset()
            {
                sqlite3_progress_handler(reader.db_->getHandle(), 0, nullptr, nullptr);
                reader.textMatch_ = nullptr;
            }
        } reset{*this};
        std::vector<Value> row(columns);
        try {
            while (query.executeStep()) {
                for (std::size_t i = 0; i < columns; ++i)
                    readColumn(query, static_cast<int>(i), row[i]);
                visit(row);
            }
        } catch (const SQLite::Exception& error) {
            if (error.getErrorCode() != SQLITE_INTERRUPT)
                throw;
            interrupted = true;
        }
    });
    if (interrupted)
        throw CancellationError();
}

StoreConnection::StoreConnection(const std::string& location)
    : db_(guarded(location), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOFOLLOW)
{
    addTextMatch(db_, &textMatch_);
}

std::shared_ptr<StoreReader> StoreConnection::reader()
{
    const char* file = sqlite3_db_filename(db_.getHandle(), "main");
    if (!file || !*file)
        return nullptr;
    if (!reader_)
        reader_ = std::make_shared<StoreReader>(file);
    return reader_;
}

StoreConnection::TextMatchScope::TextMatchScope(StoreConnection& connection, const TextMatch* match)
    : connection_(connection), before_(std::exchange(connection.textMatch_, match))
{
}

StoreConnection::TextMatchScope::~TextMatchScope()
{
    connection_.textMatch_ = before_;
}

std::shared_ptr<StoreConnection> StoreConnection::open(const std::filesystem::path& file, const Schema& schema)
{
    // The folder's links are resolved, so that two spellings of one store share its connection; a link at the
    // store's own place is not, so that it is refused below rather than followed.
    const auto absolute = std::filesystem::absolute(file);
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(absolute.parent_path(), ec) / absolute.filename();
    if (ec)
        key = absolute;
    std::lock_guard lock(registryMutex);
    if (auto shared = registry[key].lock()) {
        if (shared->thread_ != std::this_thread::get_id())
            throw std::logic_error(fmt::format("The store {} is open on another thread; a worker hands its writes "
                                               "to the main context",
                                               key.filename().string()));
        translatingErrors([&] { shared->prepare(schema); });
        return shared;
    }
    refuseWhatIsNoDatabase(key);
    dropIndexNotOurs(key);
    return openingFilesOf(key, [&](const StoreFileGuard::Watch& watch) {
        auto connection = std::make_shared<StoreConnection>(key.string());
        // SQLite opens a store file it may not write read-only, where every save would fail: it is not used, as a
        // folder it may not write in is not. Looked at before the first statement, which opens the side files.
        const StoreError readOnlyStore("attempt to write a readonly database (SQLite error 8)", SQLITE_READONLY);
        if (sqlite3_db_readonly(connection->db_.getHandle(), "main") == 1)
            throw readOnlyStore;
        // Reading the journal mode reads the header first, so a file that is no database fails
        // here, before anything is written to it.
        connection->db_.execAndGet("PRAGMA journal_mode=WAL");
        connection->db_.exec("PRAGMA synchronous=FULL");
        connection->prepare(schema);
        // The same for a log or index of the store's that SQLite could open only for reading.
        if (watch.readOnly())
            throw readOnlyStore;
        registry[key] = connection;
        return connection;
    });
}

std::shared_ptr<StoreConnection> StoreConnection::openInMemory(const Schema& schema)
{
    return translatingErrors([&] {
        auto connection = std::make_shared<StoreConnection>(":memory:");
        connection->prepare(schema);
        return connection;
    });
}

void StoreConnection::prepare(const Schema& schema)
{
    const int version = db_.execAndGet("PRAGMA user_version").getInt();
    if (version > schema.version)
        throw StoreError(fmt::format("the store has schema version {}, newer than this program's version {}", version,
                                     schema.version),
                         0, true);
    SQLite::Transaction transaction(db_);
    const bool fresh = db_.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table'").getInt() == 0;
    for (const Entity* entity : schema.entities) {
        const std::string table = quotedName(entity->name);
        std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (_row INTEGER PRIMARY KEY";
        for (const Field& field : entity->fields)
            create += ", " + quotedName(field.name) + " " + sqlType(field.type);
        db_.exec(create + ")");

        std::set<std::string> columns;
        SQLite::Statement info(db_, "PRAGMA table_info(" + table + ")");
        while (info.executeStep())
            columns.insert(info.getColumn(1).getString());
        for (const Field& field : entity->fields)
            if (!columns.contains(field.name))
                db_.exec("ALTER TABLE " + table + " ADD COLUMN " + quotedName(field.name) + " " + sqlType(field.type));
        for (const std::string& field : entity->indexedFields)
            db_.exec("CREATE INDEX IF NOT EXISTS " + quotedName(entity->name + "_" + field) + " ON " + table + " (" +
                     quotedName(field) + ")");
    }
    if (!fresh) {
        auto migrations = schema.migrations;
        std::stable_sort(migrations.begin(), migrations.end(),
                         [](const Migration& a, const Migration& b) { return a.toVersion < b.toVersion; });
        for (const Migration& migration : migrations)
            if (migration.toVersion > version && migration.toVersion <= schema.version)
                migration.apply(db_);
    }
    if (version < schema.version)
        db_.exec(fmt::format("PRAGMA user_version = {}", schema.version));
    transaction.commit();
}

SQLite::Statement& StoreConnection::statement(const std::string& sql)
{
    auto& slot = statements_[sql];
    if (!slot) {
        slot = std::make_unique<SQLite::Statement>(db_, sql);
    } else {
        // tryReset: reset() would throw again the error of a step that already failed and was reported.
        slot->tryReset();
        slot->clearBindings();
    }
    return *slot;
}

void StoreConnection::flushAside()
{
    const char* file = sqlite3_db_filename(db_.getHandle(), "main");
    if (!file || !*file)
        return;
    // Each commit appends to the journal: flushing it makes them all durable. A journal gone meanwhile was emptied
    // by a checkpoint, which flushes the database file itself first.
    startOnWorker([journal = std::string(sqlite3_filename_wal(file))] {
        std::error_code ignored;
        if (const auto opened = ReadableFile::open(journal, ignored, ReadableFile::Links::refuse))
            if (::fdatasync(opened->descriptor()) != 0)
                Logger("Store").error(fmt::format("Flushing {} failed: {}", journal, std::strerror(errno)));
    });
}

std::int64_t StoreConnection::writes()
{
    return sqlite3_total_changes64(db_.getHandle());
}

std::int64_t StoreConnection::allocateRow(const Entity& entity)
{
    auto it = nextRow_.find(entity.name);
    if (it == nextRow_.end()) {
        auto& query = statement("SELECT max(_row) FROM " + quotedName(entity.name));
        query.executeStep();
        const std::int64_t last = query.getColumn(0).isNull() ? 0 : query.getColumn(0).getInt64();
        query.reset();
        it = nextRow_.emplace(entity.name, last + 1).first;
    }
    return it->second++;
}

} // namespace parlane::platform

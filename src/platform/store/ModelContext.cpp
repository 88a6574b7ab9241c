/*
 * Keeps, for each record type, the unsaved inserts, edits and deletes, along with the values the
 * store still holds for edited rows. Fetches, counts and scans read SQL and skip rows that have
 * changes in memory, then add the in-memory versions, so callers see unsaved work. Records are
 * held weakly by row, so a row yields the same object while anyone holds it. Save writes every
 * pending change in one transaction and only then marks records saved; rollback restores the
 * snapshots instead. Reads aside run on a worker and are retried when a save lands between. Every
 * change is noted per type and delivered as didChange once per event-loop turn.
 */
#include "platform/store/ModelContext.h"

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/StoreConnection.h"
#include "platform/store/StoreError.h"

#include <utility>

namespace parlane::platform {

namespace {

using Row = std::vector<Value>;

// How many times a read aside is tried before saves that keep coming between make it read on the main thread.
constexpr int kReadsAside = 3;

// Produces values in the entity's field order, the same order as Table::columns, so they line up
// with SELECT columns and with the field indices of compiled conditions.
std::vector<Value> encodeAll(const Entity& entity, const PersistentModel& record)
{
    std::vector<Value> values;
    values.reserve(entity.fields.size());
    for (const Field& field : entity.fields)
        values.push_back(field.get(record));
    return values;
}

// Writes the values back by position; values needs an entry for every field.
void decodeAll(const Entity& entity, PersistentModel& record, const std::vector<Value>& values)
{
    for (std::size_t i = 0; i < entity.fields.size(); ++i)
        entity.fields[i].set(record, values[i]);
}

} // namespace

// Each row is in at most one of inserted, edited and deleted: remove moves a row from edited to
// deleted, and inserting a deleted record moves it back.
struct ModelContext::Table {
    const Entity* entity = nullptr;
    std::string columns; // quoted field names, comma-separated
    // Entries are not removed when records die; expired ones stay until sweep prunes them.
    std::unordered_map<std::int64_t, std::weak_ptr<PersistentModel>> live;
    std::map<std::int64_t, std::shared_ptr<PersistentModel>> inserted; // by row: insertion order
    std::map<std::int64_t, std::shared_ptr<PersistentModel>> edited;   // saved rows with edits
    std::map<std::int64_t, std::shared_ptr<PersistentModel>> deleted;
    // Filled by the first change to a saved record, so it holds what the store has. Rollback
    // restores from it, and countModels subtracts by it.
    std::unordered_map<std::int64_t, Row> stored; // saved values of edited rows
    // Pruning is amortized: sweep only scans once live reaches this size, then sets it to twice
    // the survivors with a floor of 4096. For example, 5000 survivors move the next sweep to 10000
    // entries.
    std::size_t sweepAt = 4096;
    // Bumped by noteChanged on every change to the type and read through changeCount.
    std::uint64_t changes = 0;

    bool pending() const { return !inserted.empty() || !edited.empty() || !deleted.empty(); }

    void sweep()
    {
        if (live.size() < sweepAt)
            return;
        std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
        sweepAt = std::max<std::size_t>(4096, live.size() * 2);
    }
};

// Each schema type gets a table whose columns joins every field's quotedName with ", " in field
// order, the order encodeAll uses.
ModelContext::ModelContext(std::shared_ptr<StoreConnection> connection, const Schema& schema)
    : connection_(std::move(connection))
{
    for (const Entity* entity : schema.entities) {
        auto table = std::make_unique<Table>();
        table->entity = entity;
        for (const Field& field : entity->fields)
            table->columns += (table->columns.empty() ? "" : ", ") + quotedName(field.name);
        tables_.emplace(entity, std::move(table));
    }
}

// lifetime_ is ended first, so a coroutine resuming after a worker read finds its guard failed and
// throws CancellationError rather than using this context.
ModelContext::~ModelContext()
{
    lifetime_.end();
    // Records may outlive the context; they become plain objects.
    for (auto& [entity, table] : tables_)
        for (auto& [row, weak] : table->live)
            if (auto record = weak.lock())
                record->context_ = nullptr;
}

// A logic_error names the call, so misuse from a worker shows where it happened.
void ModelContext::checkThread(const char* call) const
{
    if (std::this_thread::get_id() != thread_)
        throw std::logic_error(fmt::format("{} was called off the thread that made the store; a "
                                           "worker hands its writes to the main context",
                                           call));
}

// Tables are keyed by Entity address: the schema's own Entity object must be passed, not an equal
// copy.
ModelContext::Table& ModelContext::table(const Entity& entity)
{
    auto it = tables_.find(&entity);
    if (it == tables_.end())
        throw std::logic_error(fmt::format("{} is not a record type of this store", entity.name));
    return *it->second;
}

// A null record is ignored, and a record of another context throws. A record already in this
// context only matters when deleted: it becomes persisted again and returns to edited if it had
// edits, so those still save. A new record gets its row now, before any save.
void ModelContext::insertModel(const Entity& entity, const std::shared_ptr<PersistentModel>& record)
{
    checkThread("ModelContext::insert");
    if (!record)
        return;
    if (record->context_ && record->context_ != this)
        throw std::logic_error(fmt::format("this {} belongs to another context", entity.name));
    Table& t = table(entity);
    if (record->context_ == this) {
        if (record->state_ == PersistentModel::State::deleted) { // inserting again undoes the delete
            t.deleted.erase(record->row_);
            record->state_ = PersistentModel::State::persisted;
            if (record->edited_)
                t.edited[record->row_] = record;
            noteChanged(entity);
        }
        return;
    }
    record->context_ = this;
    record->entity_ = &entity;
    // Allocating the row at insert gives the record an identity before saving, and save writes
    // this _row explicitly.
    record->row_ = connection_->allocateRow(entity);
    record->state_ = PersistentModel::State::inserted;
    record->edited_ = false;
    t.inserted[record->row_] = record;
    t.live[record->row_] = record;
    noteChanged(entity);
}

// An unsaved insert is forgotten and becomes transient with row 0. A saved record moves from
// edited to deleted, keeping its snapshot in stored for rollback. Records in other states, or of
// other contexts, are ignored without a change note.
void ModelContext::remove(const std::shared_ptr<PersistentModel>& record)
{
    checkThread("ModelContext::remove");
    if (!record || record->context_ != this)
        return;
    Table& t = table(*record->entity_);
    switch (record->state_) {
    case PersistentModel::State::inserted:
        t.inserted.erase(record->row_);
        t.live.erase(record->row_);
        record->context_ = nullptr;
        record->row_ = 0;
        record->state_ = PersistentModel::State::transient;
        break;
    case PersistentModel::State::persisted:
        t.edited.erase(record->row_);
        t.deleted[record->row_] = record;
        record->state_ = PersistentModel::State::deleted;
        break;
    default: return;
    }
    noteChanged(*record->entity_);
}

// Runs before a field changes, so the context can snapshot the old values; a record without a
// context is a plain object and nothing happens.
void PersistentModel::willChange()
{
    if (context_)
        context_->recordWillChange(*this);
}

// Only the first change to a saved record snapshots it, because edited_ is set afterwards, and
// that snapshot matches the store. A deleted record gets a snapshot but stays out of edited, so
// save only deletes it. Inserted records need none, since nothing is stored yet.
void ModelContext::recordWillChange(PersistentModel& record)
{
    checkThread("A record's setter");
    Table& t = table(*record.entity_);
    const bool saved =
        record.state_ == PersistentModel::State::persisted || record.state_ == PersistentModel::State::deleted;
    if (saved && !record.edited_) {
        t.stored[record.row_] = encodeAll(*record.entity_, record);
        record.edited_ = true;
        if (record.state_ == PersistentModel::State::persisted)
            t.edited[record.row_] = record.shared_from_this();
    }
    noteChanged(*record.entity_);
}

struct ModelContext::Candidate {
    std::shared_ptr<PersistentModel> record; // none when only rows were asked for
    std::int64_t row;
    // Values of the plan's sort fields, in sort order, compared by FetchPlan::before.
    Row sortKeys;
};

// A live record is returned as it is, with values ignored, so its unsaved edits survive a re-read.
// Otherwise values must hold every field to build a persisted record. live[row] creates the slot
// when absent.
std::shared_ptr<PersistentModel> ModelContext::recordOf(Table& t, const Entity& entity, std::int64_t row,
                                                       const Row& values)
{
    auto& slot = t.live[row];
    std::shared_ptr<PersistentModel> record = slot.lock();
    if (!record) {
        record = entity.makeBlank();
        decodeAll(entity, *record, values);
        record->context_ = this;
        record->entity_ = &entity;
        record->row_ = row;
        record->state_ = PersistentModel::State::persisted;
        slot = record;
    }
    return record;
}

FetchPlan ModelContext::plan(const Entity& entity, const FetchRequest& request, bool makeRecords)
{
    const Table& t = table(entity);
    // The count of edited and deleted rows tells the plan how many stored rows will be read from
    // memory instead.
    return FetchPlan::make(entity, request, makeRecords, t.columns, t.edited.size() + t.deleted.size());
}

// Inserted and edited records are tested with the plan's conditions, its text match and the
// request's filter, then sorted stably by the plan's order. They are merged into fromStore, which
// must already be in that order. The limit is cut after merging, so memory records can displace
// stored ones. Example: by row order with limit 2, stored rows 1 and 5 plus inserted row 3 give 1
// and 3.
std::vector<ModelContext::Candidate> ModelContext::merge(const Entity& entity, const FetchPlan& p,
                                                         std::vector<Candidate> fromStore)
{
    Table& t = table(entity);
    const FetchRequest& request = *p.request;
    std::vector<Candidate> pending;
    for (auto* group : {&t.inserted, &t.edited})
        for (const auto& [row, record] : *group) {
            const Row values = encodeAll(entity, *record);
            if (FetchPlan::holdsAll(p.conditions, values) && p.textHolds(values) &&
                (!request.filter || request.filter(*record)))
                pending.push_back({record, row, p.sortKeys(values)});
        }
    // before ends by comparing rows, and stored rows with changes are skipped, so no two
    // candidates tie.
    auto before = [&p](const Candidate& a, const Candidate& b) { return p.before(a, b); };
    std::stable_sort(pending.begin(), pending.end(), before);

    std::vector<Candidate> merged;
    if (pending.empty()) {
        merged = std::move(fromStore);
    } else {
        merged.reserve(fromStore.size() + pending.size());
        std::merge(std::make_move_iterator(fromStore.begin()), std::make_move_iterator(fromStore.end()),
                   std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()),
                   std::back_inserter(merged), before);
    }
    // A negative limit clamps to 0 and yields nothing; without a limit all are kept.
    if (request.limit && merged.size() > static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limit)))
        merged.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limit)));
    // Fetches are what fill live, so its pruning is checked here.
    t.sweep();
    return merged;
}

// Column 0 is the row number; the columns after it are either every field, when records are made,
// or only the sort keys. Rows with edits or deletes in memory are skipped, because merge supplies
// their in-memory versions.
std::vector<ModelContext::Candidate> ModelContext::collect(const Entity& entity, const FetchRequest& request,
                                                           bool makeRecords)
{
    checkThread("ModelContext::fetch");
    checkInjected(StoreOperation::fetch);
    Table& t = table(entity);
    const FetchPlan p = plan(entity, request, makeRecords);

    std::vector<Candidate> fromStore;
    translatingErrors([&] {
        SQLite::Statement& query = connection_->statement(p.sql);
        const StoreConnection::TextMatchScope scope(*connection_, p.textMatch);
        for (std::size_t i = 0; i < p.values.size(); ++i)
            bindValue(query, static_cast<int>(i) + 1, p.values[i]);
        // Without records the selected columns are the sort keys themselves and are pushed as
        // read; with records, sortKeys picks them out of all the fields.
        Row values(p.makeRecords ? entity.fields.size() : p.sorts.size());
        while (query.executeStep()) {
            const std::int64_t row = query.getColumn(0).getInt64();
            if (t.edited.contains(row) || t.deleted.contains(row))
                continue;
            for (std::size_t i = 0; i < values.size(); ++i)
                readColumn(query, static_cast<int>(i) + 1, values[i]);
            if (!p.makeRecords) {
                fromStore.push_back({nullptr, row, values});
                continue;
            }
            std::shared_ptr<PersistentModel> record = recordOf(t, entity, row, values);
            // The filter needs a record, so it is applied only after recordOf.
            if (request.filter && !request.filter(*record))
                continue;
            fromStore.push_back({std::move(record), row, p.sortKeys(values)});
        }
        // The connection hands out the same statement for the same SQL, so it is reset for its
        // next use.
        query.reset();
    });
    return merge(entity, p, std::move(fromStore));
}

// Falls back to fetchIdentities on this thread when there is no reader, or when a filter needs
// records. Otherwise the SQL runs on a worker, and the store's write count is compared before and
// after. A difference means a save came between, so the read is repeated; after kReadsAside
// attempts it reads here.
QCoro::Task<std::vector<PersistentIdentifier>> ModelContext::fetchIdentitiesAside(const Entity& entity,
                                                                                   FetchRequest request,
                                                                                   std::stop_token stop)
{
    checkThread("ModelContext::fetchIdentifiersAside");
    std::shared_ptr<StoreReader> reader = connection_->reader();
    if (!reader || request.filter) {
        checkCancellation(stop);
        co_return fetchIdentities(entity, request);
    }
    checkInjected(StoreOperation::fetch);
    const FetchPlan p = plan(entity, request, false);
    // The job keeps its own copies: it may outlive this frame.
    auto read = [reader, sql = p.sql, values = p.values, columns = 1 + p.sorts.size(), stop,
                 match = request.anyText ? request.anyText->matches : nullptr] {
        std::vector<Candidate> rows;
        reader->read(sql, values, match.get(), columns, stop, [&rows](std::vector<Value>& row) {
            // row[0] is the row number; the remaining columns are the sort keys.
            rows.push_back({nullptr, std::get<std::int64_t>(row[0]), Row(row.begin() + 1, row.end())});
        });
        return rows;
    };
    const auto guard = lifetime_.guard();
    std::vector<Candidate> fromStore;
    for (int attempt = 0;; ++attempt) {
        // Saves that keep coming faster than the read: it is read here, where none can come between.
        if (attempt == kReadsAside) {
            checkCancellation(stop);
            co_return fetchIdentities(entity, request);
        }
        const std::int64_t writes = storeWrites();
        fromStore = co_await onWorker(read);
        // The context may have been destroyed during the worker's read; from here on the frame
        // must not touch it.
        if (!guard)
            throw CancellationError();
        checkCancellation(stop);
        // A save that came while it read moved rows out of the unsaved records the read is merged with: the rows read
        // may name records since deleted and miss those since inserted.
        if (storeWrites() == writes)
            break;
    }
    // What was edited or deleted here since the read began is read from memory.
    Table& t = table(entity);
    std::erase_if(fromStore, [&t](const Candidate& c) { return t.edited.contains(c.row) || t.deleted.contains(c.row); });
    std::vector<PersistentIdentifier> out;
    // merge adds the inserted and edited records and applies the order and the limit.
    for (const Candidate& candidate : merge(entity, p, std::move(fromStore)))
        out.push_back({&entity, candidate.row});
    co_return out;
}

// Streams stored rows of the given fields to stored, on a worker when a reader exists and here
// otherwise. Unlike scanEntityFields, rows with changes are not skipped. The returned Unsaved
// lists in replaced the rows whose stored values are out of date, and in values the fields of
// inserted then edited records, in the order of indices.
QCoro::Task<ModelContext::Unsaved> ModelContext::readFieldsAside(const Entity& entity, std::vector<std::string> fields,
                                                                std::function<void(std::int64_t, const Row&)> stored,
                                                                std::stop_token stop)
{
    checkThread("ModelContext::mapFieldsAside");
    checkInjected(StoreOperation::fetch);
    std::vector<std::size_t> indices;
    const std::string sql = FetchPlan::scanSql(entity, fields, indices);
    // Hands each row's fields (after its row number) to `stored`.
    auto visitor = [stored] {
        return [stored, fields = Row()](std::vector<Value>& values) mutable {
            // The buffer is sized from each row, one less than its column count for the row
            // number.
            fields.resize(values.size() - 1);
            std::move(values.begin() + 1, values.end(), fields.begin());
            stored(std::get<std::int64_t>(values[0]), fields);
        };
    };
    if (std::shared_ptr<StoreReader> reader = connection_->reader()) {
        // The job keeps its own copies: it may outlive this frame.
        auto read = [reader, sql, stop, visit = visitor(), columns = fields.size() + 1]() mutable {
            reader->read(sql, {}, nullptr, columns, stop, visit);
        };
        const auto guard = lifetime_.guard();
        co_await onWorker(read);
        if (!guard)
            throw CancellationError();
    } else {
        translatingErrors([&] {
            SQLite::Statement& query = connection_->statement(sql);
            auto visit = visitor();
            std::vector<Value> values(fields.size() + 1);
            while (query.executeStep()) {
                for (std::size_t i = 0; i < values.size(); ++i)
                    readColumn(query, static_cast<int>(i), values[i]);
                visit(values);
            }
            query.reset();
        });
    }
    // A stop requested during the read ends in CancellationError rather than an Unsaved.
    checkCancellation(stop);
    Unsaved unsaved;
    Table& t = table(entity);
    for (auto* group : {&t.edited, &t.deleted})
        for (const auto& [row, record] : *group)
            unsaved.replaced.insert(row);
    for (auto* group : {&t.inserted, &t.edited})
        for (const auto& [row, record] : *group) {
            Row values;
            for (const std::size_t index : indices)
                values.push_back(entity.fields[index].get(*record));
            unsaved.values.push_back(std::move(values));
        }
    co_return unsaved;
}

// Records come back in the fetch's order, after the limit.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchModels(const Entity& entity,
                                                                        const FetchRequest& request)
{
    std::vector<Candidate> found = collect(entity, request, true);
    std::vector<std::shared_ptr<PersistentModel>> out;
    out.reserve(found.size());
    for (Candidate& candidate : found)
        out.push_back(std::move(candidate.record));
    return out;
}

std::vector<PersistentIdentifier> ModelContext::fetchIdentities(const Entity& entity, const FetchRequest& request)
{
    std::vector<Candidate> found = collect(entity, request, false);
    std::vector<PersistentIdentifier> out;
    out.reserve(found.size());
    for (const Candidate& candidate : found)
        out.push_back({&entity, candidate.row});
    return out;
}

// An identity of another type gives null. A live record comes back without a query, unsaved edits
// included, even if it is deleted and unsaved. Otherwise the row is read, and a missing row gives
// null.
std::shared_ptr<PersistentModel> ModelContext::modelFor(const Entity& entity, const PersistentIdentifier& identity)
{
    checkThread("ModelContext::model");
    if (identity.entity != &entity)
        return nullptr;
    Table& t = table(entity);
    if (auto found = t.live.find(identity.row); found != t.live.end())
        if (auto record = found->second.lock())
            return record;
    checkInjected(StoreOperation::fetch);
    return translatingErrors([&]() -> std::shared_ptr<PersistentModel> {
        SQLite::Statement& query =
            connection_->statement("SELECT " + t.columns + " FROM " + quotedName(entity.name) + " WHERE _row = ?");
        query.bind(1, identity.row);
        std::shared_ptr<PersistentModel> record;
        if (query.executeStep()) {
            Row values(entity.fields.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                readColumn(query, static_cast<int>(i), values[i]);
            record = recordOf(t, entity, identity.row, values);
        }
        query.reset();
        return record;
    });
}

// A filter, a limit or a text search needs the full merge, so the collected rows are counted.
// Otherwise SQL counts the rows and memory corrects the result. Example: 10 stored matches, one
// edited row that matched before its edit but no longer does (-1, not re-added), and one matching
// insert (+1) give 10.
std::int64_t ModelContext::countModels(const Entity& entity, const FetchRequest& request)
{
    checkThread("ModelContext::fetchCount");
    if (request.filter || request.limit || request.anyText)
        return static_cast<std::int64_t>(collect(entity, request, false).size());
    checkInjected(StoreOperation::fetch);
    Table& t = table(entity);

    std::vector<CompiledCondition> conditions;
    std::string sql = "SELECT count(*) FROM " + quotedName(entity.name);
    for (const Condition& condition : request.conditions) {
        conditions.push_back(FetchPlan::compile(entity, condition));
        // Each condition adds its quoted field and operator, and its value is bound in the same
        // order below.
        sql += (conditions.size() == 1 ? " WHERE " : " AND ") + quotedName(condition.field) +
            FetchPlan::sqlOperator(condition.comparison);
    }
    std::int64_t count = translatingErrors([&] {
        SQLite::Statement& query = connection_->statement(sql);
        int index = 1;
        for (const CompiledCondition& condition : conditions)
            bindValue(query, index++, *condition.value);
        // count(*) always returns one row, so the step's result needs no check.
        query.executeStep();
        const std::int64_t n = query.getColumn(0).getInt64();
        query.reset();
        return n;
    });
    // The store still holds the saved values of edited and deleted rows.
    for (auto* group : {&t.edited, &t.deleted})
        for (const auto& [row, record] : *group) {
            auto stored = t.stored.find(row);
            // A deleted record that was never changed has no snapshot; its current values are the
            // stored ones.
            if (FetchPlan::holdsAll(conditions, stored != t.stored.end() ? stored->second : encodeAll(entity, *record)))
                --count;
        }
    for (auto* group : {&t.inserted, &t.edited})
        for (const auto& [row, record] : *group)
            if (FetchPlan::holdsAll(conditions, encodeAll(entity, *record)))
                ++count;
    return count;
}

// visit first gets stored rows without changes, then inserted and edited records from memory;
// deleted rows never reach it. The values buffer is reused between calls, so visit must copy
// anything it keeps.
void ModelContext::scanEntityFields(const Entity& entity, const std::vector<std::string>& fields,
                                    const std::function<void(const std::vector<Value>&)>& visit)
{
    checkThread("ModelContext::scanFields");
    checkInjected(StoreOperation::fetch);
    Table& t = table(entity);
    std::vector<std::size_t> indices;
    const std::string sql = FetchPlan::scanSql(entity, fields, indices);

    Row values(fields.size());
    translatingErrors([&] {
        SQLite::Statement& query = connection_->statement(sql);
        while (query.executeStep()) {
            const std::int64_t row = query.getColumn(0).getInt64();
            if (t.edited.contains(row) || t.deleted.contains(row))
                continue;
            // Field columns start at 1, after the row number.
            for (std::size_t i = 0; i < fields.size(); ++i)
                readColumn(query, static_cast<int>(i) + 1, values[i]);
            visit(values);
        }
        query.reset();
    });
    for (auto* group : {&t.inserted, &t.edited})
        for (const auto& [row, record] : *group) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                values[i] = entity.fields[indices[i]].get(*record);
            visit(values);
        }
}

// Returned in row order, the order of the inserted map.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::insertedModels(const Entity& entity)
{
    checkThread("ModelContext::unsavedInserts");
    std::vector<std::shared_ptr<PersistentModel>> out;
    for (const auto& [row, record] : table(entity).inserted)
        out.push_back(record);
    return out;
}

bool ModelContext::hasChanges() const
{
    checkThread("ModelContext::hasChanges");
    return std::any_of(tables_.begin(), tables_.end(), [](const auto& entry) { return entry.second->pending(); });
}

// Sets flushingAside_ for the guard's lifetime and restores the earlier value after, so nested
// guards work. The comma operator runs the thread check before the exchange.
ModelContext::FlushingAside::FlushingAside(ModelContext& context)
    : context_(context),
      before_((context.checkThread("ModelContext::FlushingAside"), std::exchange(context.flushingAside_, true)))
{
}

ModelContext::FlushingAside::~FlushingAside()
{
    context_.flushingAside_ = before_;
}

// Returns early when nothing is pending. Deletes run first, then inserts with their preallocated
// _row, then updates that write every field, all in one transaction. A failure throws before any
// record's state changes, so all changes stay pending for a retry or a rollback.
void ModelContext::save()
{
    checkThread("ModelContext::save");
    checkInjected(StoreOperation::save);
    if (!hasChanges())
        return;
    translatingErrors([&] {
        // Without a flush of its own, the commit is flushed aside; the pragma goes back before anything else runs.
        struct Synchronous {
            SQLite::Database* db;
            explicit Synchronous(SQLite::Database* db) : db(db)
            {
                if (db)
                    db->exec("PRAGMA synchronous=NORMAL");
            }
            ~Synchronous()
            {
                if (db)
                    db->tryExec("PRAGMA synchronous=FULL");
            }
        } synchronous(flushingAside_ ? &connection_->database() : nullptr);
        SQLite::Transaction transaction(connection_->database());
        for (auto& [entity, t] : tables_) {
            const std::string table = quotedName(entity->name);
            if (!t->deleted.empty()) {
                SQLite::Statement& statement = connection_->statement("DELETE FROM " + table + " WHERE _row = ?");
                for (const auto& [row, record] : t->deleted) {
                    statement.bind(1, row);
                    statement.exec();
                    statement.reset();
                }
            }
            if (!t->inserted.empty()) {
                std::string marks;
                for (std::size_t i = 0; i < entity->fields.size(); ++i)
                    marks += ", ?";
                const std::string sql = "INSERT INTO " + table + " (_row, " + t->columns + ") VALUES (?" + marks + ")";
                SQLite::Statement& statement = connection_->statement(sql);
                for (const auto& [row, record] : t->inserted) {
                    const Row values = encodeAll(*entity, *record);
                    statement.bind(1, row);
                    for (std::size_t i = 0; i < values.size(); ++i)
                        bindValue(statement, static_cast<int>(i) + 2, values[i]);
                    statement.exec();
                    statement.reset();
                }
            }
            if (!t->edited.empty()) {
                std::string assignments;
                for (const Field& field : entity->fields)
                    assignments += (assignments.empty() ? "" : ", ") + quotedName(field.name) + " = ?";
                const std::string sql = "UPDATE " + table + " SET " + assignments + " WHERE _row = ?";
                SQLite::Statement& statement = connection_->statement(sql);
                for (const auto& [row, record] : t->edited) {
                    const Row values = encodeAll(*entity, *record);
                    for (std::size_t i = 0; i < values.size(); ++i)
                        bindValue(statement, static_cast<int>(i) + 1, values[i]);
                    // _row is the last placeholder, after one placeholder per field.
                    statement.bind(static_cast<int>(values.size()) + 1, row);
                    statement.exec();
                    statement.reset();
                }
            }
        }
        transaction.commit();
    });
    if (flushingAside_)
        connection_->flushAside();
    // Only now, with the transaction committed, do the records take their saved state.
    for (auto& [entity, t] : tables_) {
        for (auto& [row, record] : t->inserted)
            record->state_ = PersistentModel::State::persisted;
        for (auto& [row, record] : t->edited)
            record->edited_ = false;
        // Deleted records become gone and detached, and leave live so their row is never handed
        // back.
        for (auto& [row, record] : t->deleted) {
            record->state_ = PersistentModel::State::gone;
            record->edited_ = false;
            record->context_ = nullptr;
            t->live.erase(row);
        }
        t->inserted.clear();
        t->edited.clear();
        t->deleted.clear();
        t->stored.clear();
    }
    // Emitted after the states change, so handlers see the records as saved.
    emit didSave();
}

// Inserted records become transient with row 0; edited and deleted ones get their snapshot back
// and become persisted. A deleted record that was never edited has no snapshot and keeps its
// values.
void ModelContext::rollback()
{
    checkThread("ModelContext::rollback");
    for (auto& [entity, t] : tables_) {
        if (!t->pending())
            continue;
        for (auto& [row, record] : t->inserted) {
            t->live.erase(row);
            record->context_ = nullptr;
            record->row_ = 0;
            record->state_ = PersistentModel::State::transient;
        }
        for (auto* group : {&t->edited, &t->deleted})
            for (auto& [row, record] : *group) {
                if (auto stored = t->stored.find(row); stored != t->stored.end())
                    decodeAll(*entity, *record, stored->second);
                record->edited_ = false;
                record->state_ = PersistentModel::State::persisted;
            }
        t->inserted.clear();
        t->edited.clear();
        t->deleted.clear();
        t->stored.clear();
        noteChanged(*entity);
    }
}

// times is the number of failures to throw: checkInjected fails every time on a negative count and
// never on 0.
void ModelContext::injectFailure(StoreOperation operation, int times)
{
    checkThread("ModelContext::injectFailure");
    injected_[operation] = times;
}

void ModelContext::clearInjectedFailures()
{
    checkThread("ModelContext::clearInjectedFailures");
    injected_.clear();
}

void ModelContext::checkInjected(StoreOperation operation)
{
    auto it = injected_.find(operation);
    if (it == injected_.end() || it->second == 0)
        return;
    if (it->second > 0)
        --it->second;
    throw StoreError(operation == StoreOperation::save ? "injected save failure" : "injected fetch failure");
}

std::int64_t ModelContext::storeWrites()
{
    return connection_->writes();
}

std::uint64_t ModelContext::changeCount(const Entity& entity)
{
    return table(entity).changes;
}

// Only the first change since the last delivery queues deliverChanges; later ones just add names,
// so each type gets one didChange per event-loop turn, however many changes came.
void ModelContext::noteChanged(const Entity& entity)
{
    ++table(entity).changes;
    if (changedEntities_.isEmpty())
        QMetaObject::invokeMethod(this, &ModelContext::deliverChanges, Qt::QueuedConnection);
    changedEntities_.insert(QString::fromStdString(entity.name));
}

void ModelContext::deliverChanges()
{
    // The set is emptied before emitting, so changes made by handlers queue a fresh delivery.
    const QSet<QString> changed = std::exchange(changedEntities_, {});
    for (const QString& name : changed)
        emit didChange(name);
}

} // namespace parlane::platform

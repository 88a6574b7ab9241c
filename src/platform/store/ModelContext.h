#pragma once
// The main context of a store: one object per row, unsaved inserts, edits and deletes that its
// fetches already see, and a save that writes them all in one transaction. A failed save leaves
// every change in place; rollback drops them.
//
// It lives on the thread that made it (the main thread): every call, a record's setter included, checks that
// and throws std::logic_error naming the call from any other thread, also in release builds. Its container's
// connection, shared by every container of the file, is guarded by nothing else. A worker never touches a
// context or its records: it sends plain values back to the main thread, which writes them there.
//
// `didChange(entity)` tells lists to read again: it fires once per event-loop turn for each record
// type that had inserts, edits or deletes (saved or not), and after a rollback.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/async/Lifetime.h"
#include "platform/async/Signal.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/Schema.h"

namespace parlane::platform {

class StoreConnection;
struct FetchPlan;

enum class StoreOperation { fetch, save };

class ModelContext : public QObject {
    Q_OBJECT
public:
    ModelContext(std::shared_ptr<StoreConnection> connection, const Schema& schema);
    ~ModelContext() override;

    // Adds a new record; it is saved by the next save. Inserting a record of this context again does
    // nothing, except that it undoes an unsaved delete; a record of another context is refused
    // (std::logic_error).
    template <class M>
    void insert(const std::shared_ptr<M>& record)
    {
        insertModel(M::entity(), record);
    }

    // Deletes the record at the next save; a record inserted since the last save just leaves.
    void remove(const std::shared_ptr<PersistentModel>& record);

    // Throws StoreError when the store cannot be read (or a fetch failure is injected).
    template <class M>
    std::vector<std::shared_ptr<M>> fetch(const FetchDescriptor<M>& descriptor = {})
    {
        std::vector<std::shared_ptr<M>> out;
        for (auto& model : fetchModels(M::entity(), descriptor.request()))
            out.push_back(std::static_pointer_cast<M>(std::move(model)));
        return out;
    }

    // The identities of the records a fetch would give, in its order, read without making the records (except
    // with a `filter`, which needs them). For long lists that show a few records at a time. Throws StoreError
    // as fetch does.
    template <class M>
    std::vector<PersistentIdentifier> fetchIdentifiers(const FetchDescriptor<M>& descriptor = {})
    {
        return fetchIdentities(M::entity(), descriptor.request());
    }

    // fetchIdentifiers, with the store read on a worker over a read-only connection of its own, so that the main
    // thread stays free; the read sees what was saved when it began, and this context's unsaved changes are merged
    // in on the main thread when it ends. A stop request interrupts the read at once (CancellationError), as does the
    // context going. A store in memory has no second connection and reads on the main thread, as does a fetch with
    // a `filter`. A text condition's test runs on the worker, so it must be safe to call from any thread.
    template <class M>
    QCoro::Task<std::vector<PersistentIdentifier>> fetchIdentifiersAside(const FetchDescriptor<M>& descriptor,
                                                                         std::stop_token stop = {})
    {
        return fetchIdentitiesAside(M::entity(), descriptor.request(), std::move(stop));
    }

    // The record of an identity: the one object of its row, read from the store when nothing holds it; none when
    // the row is gone (or the identity is of another type). Throws StoreError as fetch does.
    template <class M>
    std::shared_ptr<M> model(const PersistentIdentifier& identity)
    {
        return std::static_pointer_cast<M>(modelFor(M::entity(), identity));
    }

    // Some fields of every record as a fetch would give them (unsaved inserts, edits and deletes included), read
    // without making the records: `visit` gets each record's values in the order of `fields`, records in no set
    // order. For scans over many rows that need a few fields. Throws StoreError as fetch does.
    template <class M>
    void scanFields(const std::vector<std::string>& fields, const std::function<void(const std::vector<Value>&)>& visit)
    {
        scanEntityFields(M::entity(), fields, visit);
    }

    // scanFields read as fetchIdentifiersAside reads, each record's values turned into a result by `map`: on the
    // worker for stored records and on the main thread for this context's unsaved ones, so `map` must be safe to call
    // from any thread. Results in no set order.
    template <class M, class R>
    QCoro::Task<std::vector<R>> mapFieldsAside(std::vector<std::string> fields,
                                               std::function<R(const std::vector<Value>&)> map,
                                               std::stop_token stop = {})
    {
        auto stored = std::make_shared<std::vector<std::pair<std::int64_t, R>>>();
        const std::function<void(std::int64_t, const std::vector<Value>&)> keep =
            [stored, map](std::int64_t row, const std::vector<Value>& values) { stored->emplace_back(row, map(values)); };
        for (;;) {
            // Records of the type that change, or a save that comes, while the store is read make it read again: the
            // result is what scanFields gives when it comes back.
            stored->clear();
            const std::uint64_t changes = changeCount(M::entity());
            const std::int64_t writes = storeWrites();
            const Unsaved unsaved = co_await readFieldsAside(M::entity(), fields, keep, stop);
            if (changeCount(M::entity()) != changes || storeWrites() != writes)
                continue;
            std::vector<R> out;
            out.reserve(stored->size() + unsaved.values.size());
            for (auto& [row, result] : *stored)
                if (!unsaved.replaced.contains(row))
                    out.push_back(std::move(result));
            for (const auto& values : unsaved.values)
                out.push_back(map(values));
            co_return out;
        }
    }

    // The number of records a fetch would give, without loading them (unless there is a filter).
    template <class M>
    std::int64_t fetchCount(const FetchDescriptor<M>& descriptor = {})
    {
        return countModels(M::entity(), descriptor.request());
    }

    // The records of type M inserted since the last save, in the order inserted.
    template <class M>
    std::vector<std::shared_ptr<M>> unsavedInserts()
    {
        std::vector<std::shared_ptr<M>> out;
        for (auto& model : insertedModels(M::entity()))
            out.push_back(std::static_pointer_cast<M>(std::move(model)));
        return out;
    }

    // Writes every change in one transaction; throws StoreError and keeps the changes on failure.
    void save();

    // While one lives, the context's saves return once their transaction is in the store file, which the system
    // holds (it outlives the program), and a worker makes it reach the disk at once, instead of the save waiting
    // for the disk. For the saves a user waits on (a take on its way to the paste); a save without it waits for the
    // disk, and its flush covers the earlier ones. Main thread, like the context.
    class FlushingAside {
    public:
        explicit FlushingAside(ModelContext& context);
        ~FlushingAside();
        FlushingAside(const FlushingAside&) = delete;
        FlushingAside& operator=(const FlushingAside&) = delete;

    private:
        ModelContext& context_;
        const bool before_;
    };
    // Drops every unsaved change: edits are undone, inserted records leave, deleted ones return.
    void rollback();
    bool hasChanges() const;

    // Makes the next `times` operations of that kind fail (all of them when `times` is negative).
    void injectFailure(StoreOperation operation, int times = -1);
    void clearInjectedFailures();

    // Calls `fn` on `receiver`'s thread whenever records of type M change, until `receiver` goes.
    template <class M, class Fn>
    QMetaObject::Connection observe(const QObject* receiver, Fn fn)
    {
        checkThread("ModelContext::observe");
        const QString name = QString::fromStdString(M::entity().name);
        return connect(this, &ModelContext::didChange, receiver, [name, fn = std::move(fn)](const QString& changed) {
            if (changed == name)
                fn();
        });
    }

    // The same for code without a QObject: observing ends with the returned connection.
    template <class M>
    [[nodiscard]] Connection observe(std::function<void()> fn)
    {
        const QMetaObject::Connection connection = observe<M>(this, std::move(fn));
        return Connection([connection] { QObject::disconnect(connection); });
    }

signals:
    void didChange(const QString& entityName);
    void didSave();

private:
    friend class PersistentModel;
    struct Table;
    struct Candidate;
    // The unsaved side of a read aside: the stored rows it replaces (edited or deleted here) and the fields of the
    // inserted and edited records.
    struct Unsaved {
        std::unordered_set<std::int64_t> replaced;
        std::vector<std::vector<Value>> values;
    };

    // Throws std::logic_error naming `call` (its text starts the message) off the context's thread.
    void checkThread(const char* call) const;
    void insertModel(const Entity& entity, const std::shared_ptr<PersistentModel>& record);
    std::vector<std::shared_ptr<PersistentModel>> fetchModels(const Entity& entity, const FetchRequest& request);
    std::vector<PersistentIdentifier> fetchIdentities(const Entity& entity, const FetchRequest& request);
    std::shared_ptr<PersistentModel> modelFor(const Entity& entity, const PersistentIdentifier& identity);
    std::vector<std::shared_ptr<PersistentModel>> insertedModels(const Entity& entity);
    // The records (or, without `makeRecords`, only the rows) of a fetch, in its order.
    std::vector<Candidate> collect(const Entity& entity, const FetchRequest& request, bool makeRecords);
    FetchPlan plan(const Entity& entity, const FetchRequest& request, bool makeRecords);
    // Grows with every insert, edit and delete of a record of the type, and with each rollback.
    std::uint64_t changeCount(const Entity& entity);
    // Grows with every row written to the store file by any save (see StoreConnection::writes).
    std::int64_t storeWrites();
    // The rows read from the store (edited and deleted ones left out) merged with the unsaved records, in order.
    std::vector<Candidate> merge(const Entity& entity, const FetchPlan& plan, std::vector<Candidate> fromStore);
    QCoro::Task<std::vector<PersistentIdentifier>> fetchIdentitiesAside(const Entity& entity, FetchRequest request,
                                                                        std::stop_token stop);
    // Hands every stored row's fields to `stored` (on the worker), then gives the unsaved side.
    QCoro::Task<Unsaved> readFieldsAside(const Entity& entity, std::vector<std::string> fields,
                                         std::function<void(std::int64_t, const std::vector<Value>&)> stored,
                                         std::stop_token stop);
    std::shared_ptr<PersistentModel> recordOf(Table& t, const Entity& entity, std::int64_t row,
                                              const std::vector<Value>& values);
    std::int64_t countModels(const Entity& entity, const FetchRequest& request);
    void scanEntityFields(const Entity& entity, const std::vector<std::string>& fields,
                          const std::function<void(const std::vector<Value>&)>& visit);
    void recordWillChange(PersistentModel& record);
    Table& table(const Entity& entity);
    void checkInjected(StoreOperation operation);
    void noteChanged(const Entity& entity);
    void deliverChanges();

    const std::thread::id thread_ = std::this_thread::get_id();
    std::shared_ptr<StoreConnection> connection_;
    std::unordered_map<const Entity*, std::unique_ptr<Table>> tables_;
    std::map<StoreOperation, int> injected_;
    QSet<QString> changedEntities_;
    bool flushingAside_ = false;
    // Ended first when the context goes: a read aside that comes back then ends with a CancellationError.
    Lifetime lifetime_;
};

} // namespace parlane::platform

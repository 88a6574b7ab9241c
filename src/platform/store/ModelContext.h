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

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/async/Signal.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/Schema.h"

namespace parlane::platform {

class StoreConnection;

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

    // The number of records a fetch would give, without loading them (unless there is a filter).
    template <class M>
    std::int64_t fetchCount(const FetchDescriptor<M>& descriptor = {})
    {
        return countModels(M::entity(), descriptor.request());
    }

    // Writes every change in one transaction; throws StoreError and keeps the changes on failure.
    void save();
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

    // Throws std::logic_error naming `call` (its text starts the message) off the context's thread.
    void checkThread(const char* call) const;
    void insertModel(const Entity& entity, const std::shared_ptr<PersistentModel>& record);
    std::vector<std::shared_ptr<PersistentModel>> fetchModels(const Entity& entity, const FetchRequest& request);
    std::vector<PersistentIdentifier> fetchIdentities(const Entity& entity, const FetchRequest& request);
    std::shared_ptr<PersistentModel> modelFor(const Entity& entity, const PersistentIdentifier& identity);
    // The records (or, without `makeRecords`, only the rows) of a fetch, in its order.
    std::vector<Candidate> collect(const Entity& entity, const FetchRequest& request, bool makeRecords);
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
};

} // namespace parlane::platform

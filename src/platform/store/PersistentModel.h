#pragma once
// The base of every stored record. A record lives in one context at most; the context keeps one
// object per row (so two fetches of a row give the same object) and learns of every write.

#include <cstdint>
#include <memory>

namespace parlane::platform {

struct Entity;
class ModelContext;

// Which row of which table; 0 until the record is inserted. Rows are numbered in insertion order.
struct PersistentIdentifier {
    const Entity* entity = nullptr;
    std::int64_t row = 0;
    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    virtual ~PersistentModel() = default;
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;

    PersistentIdentifier persistentModelID() const { return {entity_, row_}; }
    ModelContext* modelContext() const { return context_; }
    // Deleted in its context and not yet saved, or deleted and saved.
    bool isDeleted() const { return state_ == State::deleted || state_ == State::gone; }
    // Inserted, deleted or edited since the last save.
    bool hasChanges() const { return state_ == State::inserted || state_ == State::deleted || edited_; }

protected:
    PersistentModel() = default;

    // Every setter of a stored field goes through here, so that the context sees the change.
    template <class V, class U>
    void write(V& slot, U&& value)
    {
        if (slot == value)
            return;
        willChange();
        slot = std::forward<U>(value);
    }

private:
    friend class ModelContext;
    enum class State { transient, inserted, persisted, deleted, gone };

    void willChange();

    ModelContext* context_ = nullptr;
    const Entity* entity_ = nullptr;
    std::int64_t row_ = 0;
    State state_ = State::transient;
    bool edited_ = false;
};

} // namespace parlane::platform

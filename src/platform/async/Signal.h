/*
 * Signal keeps its slots as shared Entry records in a vector held by a shared_ptr. Each Connection
 * it returns owns a closure that marks its Entry dead and erases it from that vector. The closure
 * reaches the vector through a weak_ptr, so a Connection that outlives its Signal only marks the
 * entry. Connection is move-only and runs its closure at most once.
 */
#pragma once
// A list of callbacks on the main thread. connect() returns a Connection that disconnects when destroyed;
// callbacks connected or disconnected during a notify take effect for the next notify (a disconnected one is
// not called again).

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace parlane::platform {

class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            // Drops the connection it holds before taking over the other's, so the old slot is not
            // left connected.
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect()
    {
        // exchange clears disconnect_ before the call, so a second disconnect, or the destructor
        // after one, does nothing.
        if (auto fn = std::exchange(disconnect_, nullptr))
            fn();
    }
    bool connected() const { return static_cast<bool>(disconnect_); }

private:
    std::function<void()> disconnect_;
};

template <typename... Args>
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> slot)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(slot), true});
        slots_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = slots_;
        return Connection([list, entry] {
            entry->alive = false;
            if (auto entries = list.lock())
                std::erase(*entries, entry);
        });
    }

    void notify(Args... args) const
    {
        // The copy keeps every Entry alive through the loop even when a slot disconnects itself or
        // another.
        auto snapshot = *slots_;
        for (const auto& entry : snapshot)
            if (entry->alive)
                entry->slot(args...);
    }

    std::size_t connectionCount() const { return slots_->size(); }

private:
    struct Entry {
        std::function<void(Args...)> slot;
        bool alive;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> slots_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

} // namespace parlane::platform

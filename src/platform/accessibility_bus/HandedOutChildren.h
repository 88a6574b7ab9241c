#pragma once
// A list of an object's children that the program makes for a screen reader itself (tellTableChildren, for the bus
// relay), and the object that keeps the children it lists while the reader may still ask about them: it is told when
// such a list is made, and reads from the list's delivery whether, and when, it reached the bus. A reader takes in a
// long list only once it has it, which on a loaded machine may be seconds after it was made.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace parlane::platform {

// Whether, and when, a list of children was written to the bus (or will never be: dropped, the bus gone); set once,
// from any thread, and read from any.
class ChildrenDelivery {
public:
    using Clock = std::chrono::steady_clock;

    void delivered() { at_.store(Clock::now().time_since_epoch().count()); }
    std::optional<Clock::time_point> deliveredAt() const
    {
        const Clock::rep at = at_.load();
        return at == kNotYet ? std::nullopt : std::optional(Clock::time_point(Clock::duration(at)));
    }

private:
    static constexpr Clock::rep kNotYet = -1;
    std::atomic<Clock::rep> at_{kNotYet};
};

class HandedOutChildren {
public:
    // On the main thread: a list of the object's children, every one of them, is being made for a reader, and goes
    // to it as `delivery` says.
    virtual void childrenListed(std::shared_ptr<const ChildrenDelivery> delivery) = 0;

protected:
    ~HandedOutChildren() = default;
};

} // namespace parlane::platform

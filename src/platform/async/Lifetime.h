#pragma once
// The one guard for member coroutines. An object whose coroutines touch it after a wait holds a `Lifetime` and
// ends it first thing in its destructor (the Lifetime's own destructor ends it too, for objects with nothing
// else to tear down). Each such coroutine takes a guard before its first wait and returns at once after every
// wait that finds it down; the guard is shared state, so it outlives the object:
//
//     QCoro::Task<void> Take::stop()
//     {
//         const auto guard = lifetime_.guard();
//         co_await recorder_->stop();
//         if (!guard)
//             co_return; // the take is gone: touch nothing of it
//         ...
//     }
//
// A lambda started from a member keeps the guard by value. Only the thread that destroys the object may rely
// on a guard it reads afterwards; coroutines here resume on the main thread, as the object is destroyed.

#include <atomic>
#include <memory>

namespace parlane::platform {

class Lifetime {
public:
    class Guard {
    public:
        Guard() = default; // a guard of nothing: always down
        explicit operator bool() const noexcept { return flag_ && flag_->load(std::memory_order_acquire); }

    private:
        friend class Lifetime;
        explicit Guard(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
        std::shared_ptr<const std::atomic<bool>> flag_;
    };

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Guard guard() const { return Guard(flag_); }
    // Every guard taken reads down from now on.
    void end() noexcept { flag_->store(false, std::memory_order_release); }
    bool ended() const noexcept { return !flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace parlane::platform

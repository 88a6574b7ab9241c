#pragma once
// Names the one instance of a class that the process has exactly one of while main's object lives (the worker pool,
// the appearance, the animation pace: see src/README.md), for code that cannot be handed it. The composition root
// in main sets it for the instance's lifetime (`SharedInstance::Scope`); nothing makes it on demand, and reading it
// unset throws a logic error that names the class, so a reader that runs before main set it, or without main, fails
// at once instead of running on a second, hidden instance.
//
//     class Pool { public: static Pool& shared() { return slot.get(); } static inline SharedInstance<Pool> slot{"Pool"}; };
//     SharedInstance<Pool>::Scope scope(Pool::slot, pool); // in main

#include <atomic>
#include <stdexcept>
#include <string>

namespace parlane::platform {

template <typename T>
class SharedInstance {
public:
    explicit constexpr SharedInstance(const char* name) : name_(name) {}
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    T& get() const
    {
        T* instance = instance_.load(std::memory_order_acquire);
        if (!instance)
            throw std::logic_error(std::string(name_) + " is read before the application set it");
        return *instance;
    }
    // The instance, or null while none is set (for the few readers that may run before or after the root).
    T* find() const { return instance_.load(std::memory_order_acquire); }
    void set(T* instance) { instance_.store(instance, std::memory_order_release); }

    // Sets the instance for the scope's lifetime and restores what was there before.
    class Scope {
    public:
        Scope(SharedInstance& slot, T& instance) : slot_(slot), previous_(slot.find()) { slot.set(&instance); }
        ~Scope() { slot_.set(previous_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SharedInstance& slot_;
        T* previous_;
    };

private:
    const char* name_;
    std::atomic<T*> instance_{nullptr};
};

} // namespace parlane::platform

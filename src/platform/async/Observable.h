#pragma once
// A value on the main thread that tells its observers only about real changes: writing an equal value is silent.

#include "platform/async/Signal.h"

namespace parlane::platform {

template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Stores `value`; notifies and answers true only when it differs from the stored one.
    bool set(T value)
    {
        if (value_ == value)
            return false;
        value_ = std::move(value);
        changed_.notify(value_);
        return true;
    }
    Observable& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // Called with the new value after each real change.
    [[nodiscard]] Connection observe(std::function<void(const T&)> observer)
    {
        return changed_.connect(std::move(observer));
    }

private:
    T value_{};
    Signal<const T&> changed_;
};

} // namespace parlane::platform

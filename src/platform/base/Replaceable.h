#pragma once
// A process-wide service instance that tests may swap for a fake.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace parlane::platform {

template <class T>
class Replaceable {
public:
    explicit Replaceable(std::function<std::shared_ptr<T>()> makeDefault) : makeDefault_(std::move(makeDefault)) {}

    // The installed instance, made from the default on first use.
    std::shared_ptr<T> get()
    {
        const std::lock_guard guard(lock_);
        if (!instance_) {
            instance_ = makeDefault_();
        }
        return instance_;
    }

    // nullptr brings the default back on the next get().
    void replace(std::shared_ptr<T> instance)
    {
        const std::lock_guard guard(lock_);
        instance_ = std::move(instance);
    }

private:
    std::mutex lock_;
    std::function<std::shared_ptr<T>()> makeDefault_;
    std::shared_ptr<T> instance_;
};

} // namespace parlane::platform

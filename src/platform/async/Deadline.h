#pragma once
// A race between work and a time limit. The work runs in one task, a timer on the clock in another, and the
// first to settle a FirstAnswer box decides: the work's value or error, or Deadline::Expired. At expiry, and when
// the caller is cancelled (the answer is then a CancellationError), the work's stop token is requested.
//
// The race answers on time even when the work can't stop at once (a recognition running on a worker): the
// losing work goes on until it really ends, and its late value or error is dropped. The race holds the work
// (the callable and all it captured) until then, so the work must own what it uses: values, shared or weak
// pointers, never a raw `this` or a reference that its caller may destroy after the answer.
//
//   auto start = [recorder = recorder_](std::stop_token t) { return recorder->start(t); };   // a shared_ptr
//   auto url = co_await Deadline::race(clock, 10.0, start, token);
// Name the lambda first: g++ 12 destroys a capturing lambda written inside a co_await expression twice.

#include "platform/async/CancellationError.h"
#include "platform/async/Clock.h"
#include "platform/async/FirstAnswer.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane::platform {

namespace detail {

template <typename T>
struct TaskResultType;
template <typename T>
struct TaskResultType<QCoro::Task<T>> {
    using type = T;
};

} // namespace detail

class Deadline {
public:
    // The error of a race whose time limit passed first.
    class Expired : public std::exception {
    public:
        explicit Expired(double seconds)
            : seconds(seconds), text_("deadline of " + std::to_string(seconds) + " s expired")
        {
        }
        const char* what() const noexcept override { return text_.c_str(); }
        friend bool operator==(const Expired& a, const Expired& b) { return a.seconds == b.seconds; }

        double seconds; // the limit that passed

    private:
        std::string text_;
    };

    // The timer side: sleeps `seconds` on `clock`; unless `own` stopped meanwhile, stops the work and settles
    // the box with `error`.
    template <typename T>
    static QCoro::Task<void> expireAfter(Clock& clock, double seconds, std::shared_ptr<FirstAnswer<T>> box,
                                         std::stop_source work, std::stop_token own, std::exception_ptr error)
    {
        try {
            co_await clock.sleep(seconds, own);
        } catch (...) {
            // A failed sleep counts as woken; only the timer's own cancellation stops it.
        }
        if (own.stop_requested())
            co_return;
        work.request_stop();
        box->settleError(error);
    }

    // The work side: runs `work(token)` and settles the box with its value or error. `work` lives in this frame
    // until the work has ended, whoever answered first.
    template <typename T, typename Work>
    static QCoro::Task<void> settleWithWork(std::shared_ptr<FirstAnswer<T>> box, Work work, std::stop_token token)
    {
        std::optional<Result<T>> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work(token);
                outcome.emplace(Result<T>::success());
            } else {
                outcome.emplace(Result<T>::success(co_await work(token)));
            }
        } catch (...) {
            outcome.emplace(Result<T>::failure(std::current_exception()));
        }
        box->settle(std::move(*outcome));
    }

    // Races `work(token)` (a coroutine returning QCoro::Task<T>) against `seconds` on `clock`. On expiry the answer
    // is `expiredError` when given, else Expired{seconds}.
    template <typename Work>
    static auto race(Clock& clock, double seconds, Work work, std::stop_token caller = {},
                     std::exception_ptr expiredError = nullptr)
        -> QCoro::Task<typename detail::TaskResultType<std::invoke_result_t<Work&, std::stop_token>>::type>
    {
        using T = typename detail::TaskResultType<std::invoke_result_t<Work&, std::stop_token>>::type;
        auto box = std::make_shared<FirstAnswer<T>>();
        std::stop_source workStop;
        std::stop_source timerStop;
        if (!expiredError)
            expiredError = std::make_exception_ptr(Expired(seconds));
        settleWithWork<T>(box, std::move(work), workStop.get_token());
        expireAfter<T>(clock, seconds, box, workStop, timerStop.get_token(), expiredError);
        std::stop_callback onCallerCancel(caller, [box, workStop]() mutable {
            workStop.request_stop();
            box->settleError(std::make_exception_ptr(CancellationError()));
        });
        std::optional<Result<T>> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await box->wait();
                outcome.emplace(Result<T>::success());
            } else {
                outcome.emplace(Result<T>::success(co_await box->wait()));
            }
        } catch (...) {
            outcome.emplace(Result<T>::failure(std::current_exception()));
        }
        timerStop.request_stop();
        co_return std::move(*outcome).get();
    }
};

} // namespace parlane::platform

#pragma once
// A call that might never end (an open that loops on what it finds at a file's place): it runs on a thread of its
// own, and a call still running after the tests' wait limit fails the test instead of hanging it. That thread is
// then left running until the test program ends, so the call must own all it uses (capture by value).
//
//     const auto opened = endsOnItsOwn([file] { return openForWriting(file); });
//     ASSERT_TRUE(opened) << "the open never ended";

#include "support/WaitUntil.h"

#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace parlane::testing {

template <class Call>
auto endsOnItsOwn(Call call) -> std::optional<decltype(call())>
{
    using Result = decltype(call());
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    std::thread([promise, call = std::move(call)]() mutable {
        try {
            promise->set_value(call());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }).detach();
    if (result.wait_for(waitLimit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

} // namespace parlane::testing

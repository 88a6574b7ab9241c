#pragma once
// A thread limit, as a system under many processes has (`ulimit -u`, a cgroup's pids.max), while the object lives:
// the address space is held to a little above what the process uses, so no new thread's stack fits; threads whose
// stacks could still be reused (leaveThreadStacks) are made and held first. Only in a child process
// (support/ChildTest.h): the limit is the whole process's.

#include "support/WaitUntil.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <latch>
#include <list>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace parlane::testing {

// Starts `count` threads that live at once and ends them: their stacks stay for new threads, and a ThreadLimit made
// next holds them and hands them back, where a stack that must be mapped anew would not fit.
inline void leaveThreadStacks(std::size_t count)
{
    std::latch together{std::ptrdiff_t(count)};
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&together] { together.arrive_and_wait(); });
}

class ThreadLimit {
public:
    ThreadLimit()
    {
        ::getrlimit(RLIMIT_AS, &before_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit lowered = before_;
        lowered.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + 4 * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &lowered);
        try {
            for (;;)
                held_.emplace_back([](std::stop_token stop) {
                    // Its ticks are no work a wait counts on (waitUntilWorking).
                    ::pthread_setname_np(::pthread_self(), standInThreadName);
                    while (!stop.stop_requested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
        } catch (const std::system_error&) {
        }
    }
    ~ThreadLimit()
    {
        ::setrlimit(RLIMIT_AS, &before_);
        held_.clear(); // each stopped and joined
    }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

    // Ends `count` of the held threads: exactly that many new ones can then start, on the stacks they leave.
    void allow(std::size_t count)
    {
        for (; count > 0 && !held_.empty(); --count)
            held_.pop_back();
    }

private:
    rlimit before_{};
    std::list<std::jthread> held_;
};

// Another program under the same limit that keeps filling the room for threads and freeing it, as a build beside us
// in the session's cgroup does: it starts threads until no more can start (at most `most`), keeps them a moment,
// ends them all, leaves the room free a moment, and again, until it goes. Its own thread takes one place of the room.
class ThreadChurn {
public:
    explicit ThreadChurn(std::size_t most = 16)
        : loop_([most](std::stop_token stop) {
              // The threads it starts take its name: none of their churn is work a wait counts on.
              ::pthread_setname_np(::pthread_self(), standInThreadName);
              constexpr auto held = std::chrono::microseconds(200);
              constexpr auto free = std::chrono::microseconds(300);
              std::vector<std::jthread> filled;
              filled.reserve(most);
              while (!stop.stop_requested()) {
                  std::atomic<bool> ending{false};
                  try {
                      while (filled.size() < most)
                          filled.emplace_back([&ending] { ending.wait(false); });
                  } catch (const std::system_error&) {
                  }
                  std::this_thread::sleep_for(held);
                  ending = true;
                  ending.notify_all();
                  filled.clear(); // each joined
                  std::this_thread::sleep_for(free);
              }
          })
    {
    }

private:
    std::jthread loop_;
};

} // namespace parlane::testing

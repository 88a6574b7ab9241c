#pragma once
// A thread limit, as a system under many processes has: the address space is held to a little above what the
// process uses, so no new thread's stack fits; threads whose stacks could still be reused are made and held first.
// For a test run as a process of its own (ChildTest), whose address space it may limit.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <list>
#include <system_error>
#include <thread>

namespace parlane::testing {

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
                held_.emplace_back([this] {
                    while (!released_)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
        } catch (const std::system_error&) {
        }
    }
    ~ThreadLimit()
    {
        ::setrlimit(RLIMIT_AS, &before_);
        released_ = true;
        for (auto& thread : held_)
            thread.join();
    }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    rlimit before_{};
    std::atomic<bool> released_{false};
    std::list<std::thread> held_;
};

} // namespace parlane::testing

#pragma once
// A thread limit, as a system under many processes has (`ulimit -u`, a cgroup's pids.max), while the object lives:
// the address space is held to a little above what the process uses, so no new thread's stack fits; threads whose
// stacks could still be reused are made and held first. Only in a child process (support/ChildTest.h): the limit
// is the whole process's.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <list>
#include <stop_token>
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
                held_.emplace_back([](std::stop_token stop) {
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

} // namespace parlane::testing

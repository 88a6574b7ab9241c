#pragma once
// One test at a time on an X display: X11 tests of parallel test processes (ctest -j) would otherwise press
// keys into each other's grabs and take each other's focus. Holds an exclusive lock on a file named after
// $DISPLAY for its life (nothing when $DISPLAY is unset). Within one process the lock nests: a test binary
// that holds it for all its tests can still make X11 test clients. Main thread.

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace parlane::testing {

class X11TestLock {
public:
    X11TestLock()
    {
        if (depth()++ > 0)
            return;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        std::string name = display;
        std::replace(name.begin(), name.end(), '/', '_');
        fd() = ::open(("/tmp/.parlane-x11-tests-" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd() >= 0)
            ::flock(fd(), LOCK_EX);
    }
    ~X11TestLock()
    {
        if (--depth() > 0 || fd() < 0)
            return;
        ::close(fd()); // releases the lock
        fd() = -1;
    }
    X11TestLock(const X11TestLock&) = delete;
    X11TestLock& operator=(const X11TestLock&) = delete;

private:
    static int& depth()
    {
        static int value = 0;
        return value;
    }
    static int& fd()
    {
        static int value = -1;
        return value;
    }
};

} // namespace parlane::testing

#pragma once
// A test of this test binary run as another process: a disabled test, chosen by name, for what two processes
// share (a lock, a socket, a file that a killed process left behind). The child tells how far it got with lines on
// its standard output and may read lines from its standard input; it is killed when the object goes.
//
//     ChildTest holder("SingleInstanceChild.DISABLED_HoldsTheLibrary", {{"PARLANE_CHILD_LIBRARY", folder}});
//     ASSERT_FALSE(holder.waitFor("ready").empty()) << holder.output();

#include "support/WaitLimit.h"

#include <QProcess>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane::testing {

class ChildTest {
public:
    // `environment`: variables set for the child, a value of none unsetting one.
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    ChildTest(const std::string& test, const Environment& environment);
    ~ChildTest();
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    long pid() const { return long(process_.processId()); }
    // The first unread line that starts with `prefix`, waiting (with our event loop turning) and consuming the lines
    // before it; "" when none came or the child ended. The waits are bounded by `timeoutMs` in which the child did no
    // work (WorkBound, with its ceiling counted from the child's last line: a child that says how far it got after
    // each of many steps may take a ceiling for each): however long its work takes on a busy machine, only a hang
    // reaches the bound, which output() then names.
    std::string waitFor(const std::string& prefix, int timeoutMs = waitLimitMs);
    // Waits (bounded as waitFor, with our event loop turning) for the child to end by itself; whether it ended with 0.
    bool endsWithSuccess(int timeoutMs = waitLimitMs);
    // A line to the child's standard input.
    void send(const std::string& line);
    // Ends the child as `kill -9` does, and waits for it.
    void kill();
    // All the child printed so far, for failure messages.
    std::string output();

private:
    // Whether whole lines came.
    bool read();

    QProcess process_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
    std::string partial_;
    std::string all_;
};

} // namespace parlane::testing

#include "support/ChildTest.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>

namespace parlane::testing {

ChildTest::ChildTest(const std::string& test, const Environment& environment)
{
    auto variables = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) {
        if (value)
            variables.insert(QString::fromStdString(name), QString::fromStdString(*value));
        else
            variables.remove(QString::fromStdString(name));
    }
    process_.setProcessEnvironment(variables);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + test)});
    process_.waitForStarted(waitLimitMs);
}

ChildTest::~ChildTest()
{
    kill();
}

void ChildTest::read()
{
    const std::string bytes = process_.readAll().toStdString();
    all_ += bytes;
    partial_ += bytes;
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

// The bound of a wait on the child: `timeoutMs` from the last time it was seen working, so that a child that works
// slowly on a busy machine is waited for, and one that hangs is not.
class ChildTest::Bound {
public:
    Bound(long pid, int timeoutMs) : work_(pid), timeout_(timeoutMs), limit_(Clock::now() + timeout_) {}
    bool expired()
    {
        const auto now = Clock::now();
        if (work_.worked())
            limit_ = now + timeout_;
        return now > limit_;
    }

private:
    using Clock = std::chrono::steady_clock;
    WorkWatch work_;
    std::chrono::milliseconds timeout_;
    Clock::time_point limit_;
};

std::string ChildTest::waitFor(const std::string& prefix, int timeoutMs)
{
    Bound bound(pid(), timeoutMs);
    for (;;) {
        read();
        for (; consumed_ < lines_.size(); ++consumed_)
            if (lines_[consumed_].starts_with(prefix))
                return lines_[consumed_++];
        if (bound.expired() || process_.state() == QProcess::NotRunning)
            return {};
        // Our own loop keeps turning: the child may be waiting for this process (a socket it asks).
        QTest::qWait(5);
    }
}

bool ChildTest::endsWithSuccess(int timeoutMs)
{
    Bound bound(pid(), timeoutMs);
    while (process_.state() != QProcess::NotRunning) {
        if (bound.expired())
            return false;
        read();
        QTest::qWait(5);
    }
    read();
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void ChildTest::send(const std::string& line)
{
    process_.write(QByteArray::fromStdString(line + "\n"));
    process_.waitForBytesWritten(waitLimitMs);
}

void ChildTest::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(waitLimitMs);
}

std::string ChildTest::output()
{
    read();
    return all_;
}

} // namespace parlane::testing

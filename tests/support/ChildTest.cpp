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

bool ChildTest::read()
{
    const std::string bytes = process_.readAll().toStdString();
    all_ += bytes;
    partial_ += bytes;
    const std::size_t before = lines_.size();
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines_.size() > before;
}

std::string ChildTest::waitFor(const std::string& prefix, int timeoutMs)
{
    // However long the child works on a busy machine; a hang ends the wait. Each line it prints is a step further,
    // and its own waits bound each step: the ceiling counts from its last line.
    WorkBound bound(pid(), 0, std::chrono::milliseconds(timeoutMs));
    for (;;) {
        if (read())
            bound.progressed();
        for (; consumed_ < lines_.size(); ++consumed_)
            if (lines_[consumed_].starts_with(prefix))
                return lines_[consumed_++];
        if (process_.state() == QProcess::NotRunning)
            return {};
        if (bound.expired()) {
            // Named in the output that failure messages show.
            if (timeoutMs > 0)
                all_ += "\n[the test waited for a line starting with \"" + prefix + "\": " + bound.reached() + "]\n";
            return {};
        }
        // Our own loop keeps turning: the child may be waiting for this process (a socket it asks).
        QTest::qWait(5);
    }
}

bool ChildTest::endsWithSuccess(int timeoutMs)
{
    // However long the child works on a busy machine; a hang ends the wait, the ceiling counting from its last line.
    WorkBound bound(pid(), 0, std::chrono::milliseconds(timeoutMs));
    while (process_.state() != QProcess::NotRunning) {
        if (bound.expired()) {
            read();
            all_ += "\n[the test waited for the child to end: " + bound.reached() + "]\n";
            return false;
        }
        if (read())
            bound.progressed();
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

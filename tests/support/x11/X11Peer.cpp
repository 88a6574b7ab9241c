/*
 * Runs a helper program through QProcess and turns its standard output into lines a test can wait
 * for. Each constructor starts the process and blocks until a first line, "window <id>" or
 * "ready", shows it is up. read() splits the output into lines_, keeping an unfinished tail in
 * partial_. next() moves the cursor consumed_ along lines_, so waitFor and ask each match a line
 * at most once. waitFor turns Qt's event loop between polls, whereas ask blocks in
 * waitForReadyRead. Commands go to the peer's standard input, and the destructor closes that input
 * to end it.
 */
#include "support/x11/X11Peer.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QTest>

namespace parlane::testing {

namespace {

QStringList argumentList(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

} // namespace

// The mode name comes first, then its arguments. Only "window" mode waits for a "window " line;
// the other modes wait for "ready".
X11Peer::X11Peer(const char* mode, const std::vector<std::string>& arguments)
    : X11Peer(QStringLiteral(PARLANE_X11_PEER), QStringList{QString::fromLatin1(mode)} + argumentList(arguments),
              QProcessEnvironment::systemEnvironment(), std::string(mode) == "window")
{
}

std::unique_ptr<X11Peer> X11Peer::textAndTerminal(const std::vector<std::string>& arguments,
                                                  const QProcessEnvironment& environment)
{
    // The accessible peer prints "window <id>" once up, so window is true here.
    return std::unique_ptr<X11Peer>(
        new X11Peer(QStringLiteral(PARLANE_ACCESSIBLE_PEER), argumentList(arguments), environment, true));
}

// unshare --pid --fork makes the peer a child inside the new pid namespace, and --kill-child ends
// it if unshare goes.
std::unique_ptr<X11Peer> X11Peer::windowInPidNamespace()
{
    // Without root, a user namespace of its own lets it make the pid namespace.
    QStringList arguments = ::geteuid() == 0 ? QStringList() : QStringList{"--user", "--map-root-user"};
    arguments << "--pid" << "--fork" << "--kill-child" << QStringLiteral(PARLANE_X11_PEER) << "window";
    return std::unique_ptr<X11Peer>(
        new X11Peer(QStringLiteral("unshare"), arguments, QProcessEnvironment::systemEnvironment(), true));
}

std::unique_ptr<X11Peer> X11Peer::ofAnotherProgram(const char* mode, const std::filesystem::path& folder,
                                                   const char* name)
{
    const std::filesystem::path copy = folder / name;
    // overwrite_existing lets a copy left from an earlier run be replaced instead of throwing.
    std::filesystem::copy_file(PARLANE_X11_PEER, copy, std::filesystem::copy_options::overwrite_existing);
    return std::unique_ptr<X11Peer>(new X11Peer(QString::fromStdString(copy.string()), {QString::fromLatin1(mode)},
                                                QProcessEnvironment::systemEnvironment(), false));
}

X11Peer::X11Peer(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 bool window)
{
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setProcessEnvironment(environment);
    // The peer's stderr goes straight to the test's stderr; only stdout is parsed into lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    // If the process never starts, started_ stays false and window_ stays 0.
    if (!process_.waitForStarted(waitLimitMs))
        return;
    // Returns "" when the peer ended or the bound passed first, which leaves started_ false.
    const std::string first = waitFor(window ? "window " : "ready");
    started_ = !first.empty();
    // The id follows the 7 characters of "window ". For example, "window 4194311" gives 4194311.
    if (started_ && first.rfind("window ", 0) == 0)
        window_ = std::stoul(first.substr(7));
}

X11Peer::~X11Peer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel(); // the peer ends when its input closes
    // Closing input asks the peer to end; kill only if it has not ended within the bound.
    if (!process_.waitForFinished(waitLimitMs)) {
        process_.kill();
        process_.waitForFinished(waitLimitMs);
    }
}

void X11Peer::read()
{
    // Takes only what is buffered now. For example, "window 5\nre" adds "window 5" to lines_ and
    // leaves "re" in partial_ until its newline arrives.
    partial_ += process_.readAllStandardOutput().toStdString();
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::optional<std::string> X11Peer::next(const std::string& prefix)
{
    read();
    // Lines skipped on the way are consumed too. On a match, consumed_ moves past it, so the next
    // search starts after it.
    for (; consumed_ < lines_.size(); ++consumed_)
        if (lines_[consumed_].rfind(prefix, 0) == 0)
            return lines_[consumed_++];
    return std::nullopt;
}

std::string X11Peer::waitFor(const std::string& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (auto line = next(prefix))
            return *line;
        // next() has already checked the buffered lines, so a peer that printed its line and then
        // exited still matches.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return {};
        // Keep our own event loop turning: the peer may be waiting for us (a clipboard request).
        QTest::qWait(5);
    }
}

void X11Peer::send(const std::string& command)
{
    // The newline ends the command line the peer reads.
    process_.write(QByteArray::fromStdString(command + "\n"));
    process_.waitForBytesWritten(waitLimitMs);
}

std::string X11Peer::ask(const std::string& command, const std::string& prefix, int timeoutMs)
{
    send(command);
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (auto line = next(prefix))
            return *line;
        // waitForReadyRead blocks without running the event loop. It returns false on timeout or
        // when the process ends, giving "".
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
}

const std::vector<std::string>& X11Peer::lines()
{
    // Includes consumed lines, after taking in any new output.
    read();
    return lines_;
}

std::vector<std::string> X11Peer::keyLines()
{
    std::vector<std::string> out;
    // Filters over every line so far, whether or not waitFor or ask has consumed it.
    for (const auto& line : lines())
        if (line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace parlane::testing

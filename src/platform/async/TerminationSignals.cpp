#include "platform/async/TerminationSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace parlane::platform {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The handler's only way to the instance: the pipe's write end, or -1.
std::atomic<int> writeEnd{-1};
struct sigaction previous[kSignals.size()];

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a byte that wakes the loop.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> heard, QObject* parent)
    : QObject(parent), heard_(std::move(heard))
{
    int ends[2] = {-1, -1};
    if (writeEnd.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
    writeEnd.store(writeEnd_.get());
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // Started with hang-ups ignored (nohup): the process was asked to outlive its terminal.
        if (kSignals[i] == SIGHUP && ::sigaction(SIGHUP, nullptr, &previous[i]) == 0 &&
            previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &previous[i]);
    }
    notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    if (QCoreApplication* application = QCoreApplication::instance();
        application && application->thread() == QThread::currentThread())
        application->installEventFilter(this);
}

TerminationSignals::~TerminationSignals()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    if (notifier_) {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &previous[i], nullptr);
        writeEnd.store(-1);
    }
}

bool TerminationSignals::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    // Taken from the application, which would end the loop at once; answered from the loop, as a signal is, and
    // not inside whatever sent it.
    QTimer::singleShot(0, this, [this] {
        if (heard_)
            heard_(kQuitEvent);
    });
    return true;
}

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    while (true) {
        const auto got = ::read(readEnd_.get(), bytes, sizeof bytes);
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            if (heard_)
                heard_(bytes[i]);
    }
}

} // namespace parlane::platform

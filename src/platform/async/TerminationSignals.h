#pragma once
// Hears what asks the process to end and calls back on the main loop, where the application can quit as its user's
// Quit does: the signals (SIGTERM: the session ends or a service manager stops it; SIGINT: Ctrl+C in a terminal;
// SIGHUP: the terminal or ssh session it was started from closes) and the application's Quit event (the X session
// manager's end of the session, QCoreApplication::quit(), the last window closing when Qt quits on that), which it
// takes from the application so that the loop does not end at once. The signal handler does only what a signal
// handler may: it writes one byte into a pipe whose other end the main loop watches. One instance at a time; it
// puts the handlers that were there back when it goes. Main thread.

#include "platform/files/FileDescriptor.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace parlane::platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // `heard` runs on the main loop once for each signal that arrived (signals close together may merge), and with
    // kQuitEvent for each Quit event.
    explicit TerminationSignals(std::function<void(int signal)> heard, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (a second instance, or a pipe that could not be made, has none).
    bool isListening() const { return notifier_ != nullptr; }

    static constexpr int kQuitEvent = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drain();

    std::function<void(int)> heard_;
    // The handler writes to the write end by its number, which it reads from a global: it may touch nothing else.
    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace parlane::platform

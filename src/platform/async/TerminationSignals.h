#pragma once
// Hears the signals that ask the process to end (SIGTERM: the session ends or a service manager stops it; SIGINT:
// Ctrl+C in a terminal) and calls back on the main loop, where the application can quit as its user's Quit does.
// The handler does only what a signal handler may: it writes one byte into a pipe whose other end the main loop
// watches. One instance at a time; it puts the handlers that were there back when it goes. Main thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace parlane::platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // `heard` runs on the main loop once for each signal that arrived (signals close together may merge).
    explicit TerminationSignals(std::function<void(int signal)> heard, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (a second instance, or a pipe that could not be made, has none).
    bool isListening() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void(int)> heard_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace parlane::platform

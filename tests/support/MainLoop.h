#pragma once
// Runs the main loop as main does, until something ends it with QCoreApplication::exit, and gives the code it
// ended with. `inside` runs first thing in the loop: a quit asked for from there ends a loop that is running, as
// in the program (exit() outside one would leave the next loop of the test process ending at once).

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>

namespace parlane::testing {

inline int runMainLoop(const std::function<void()>& inside)
{
    // Only a loop that nothing ends meets this: the test fails then instead of hanging.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    failsafe.start(std::chrono::seconds(30));
    QTimer::singleShot(0, inside);
    return QCoreApplication::exec();
}

} // namespace parlane::testing

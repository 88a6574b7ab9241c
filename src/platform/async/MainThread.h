#pragma once
// The main thread's event loop, where every coroutine of the application resumes.

#include <functional>

namespace parlane::platform {

// Runs `fn` later on the main thread's event loop (needs a QCoreApplication); callable from any thread.
void postToMain(std::function<void()> fn);

// True on the thread of the QCoreApplication.
bool isMainThread();

// True when nothing posted with postToMain waits to run.
bool mainQueueIdle();

// Runs the main event loop until no resumption posted with postToMain is pending (main thread only).
void drainMainQueue();

} // namespace parlane::platform

#pragma once
// Start-up notices: messages queued while the process starts (store bootstrap, container migration) and shown
// later by the studio window, oldest first. The queue is process-wide and guarded by one lock.

#include <filesystem>
#include <optional>
#include <string>

namespace parlane {

struct LaunchNotice {
    std::string title;
    std::string message;                         // also what "Copy Details" copies
    std::optional<std::filesystem::path> reveal; // a file the notice offers to show
    // The defaults key of a mark that brings the notice back at each start until it is answered, which removes
    // the mark; empty for a notice of this run only.
    std::string answerMark;

    friend bool operator==(const LaunchNotice&, const LaunchNotice&) = default;

    // Appends a notice at the end of the queue.
    static void append(LaunchNotice notice);
    // Removes and returns the oldest queued notice.
    static std::optional<LaunchNotice> next();
    // Puts a notice taken by next() but not answered back at the front of the queue, to be shown again first.
    static void putBack(LaunchNotice notice);
};

} // namespace parlane

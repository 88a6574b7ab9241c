#pragma once
// A running application as the workspace sees it: its process, the X window that stood for it, its application
// id (the WM_CLASS class, or the executable's name) and what else is known of the window and its program. Two values
// are the same application when their process ids are equal.

#include "platform/keys/PasteChord.h"

#include <sys/types.h>

#include <string>

namespace parlane::platform {

struct RunningApplication {
    pid_t processIdentifier = 0;
    unsigned long window = 0; // X window id; 0 when none is known
    std::string applicationId;
    WindowFacts facts = {};

    friend bool operator==(const RunningApplication& a, const RunningApplication& b)
    {
        return a.processIdentifier == b.processIdentifier;
    }
};

} // namespace parlane::platform

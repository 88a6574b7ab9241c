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
    // The process the X server names as holding the window's connection, where that is the window's program on this
    // computer: 0 where the server names none (a client over TCP) or the window is another computer's (ssh -X, whose
    // connections are all ssh's). Never a pid the window claims, as processIdentifier may be.
    pid_t clientProcess = 0;

    friend bool operator==(const RunningApplication& a, const RunningApplication& b)
    {
        return a.processIdentifier == b.processIdentifier;
    }
};

} // namespace parlane::platform

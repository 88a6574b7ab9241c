#pragma once

namespace parlane {

// Why a polish run ended before the model finished on its own.
enum class PolishStopReason {
    capped,    // the output-token cap was reached
    timedOut,  // the time budget ran out, or the watchdog fired
    cancelled, // a caller stopped the run (a newer run, or the user)
};

} // namespace parlane

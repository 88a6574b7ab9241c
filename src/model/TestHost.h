#pragma once
// Whether the process runs under a test harness: then the store lives in memory and start-up work is skipped.

#include "platform/base/Environment.h"

namespace parlane {

// True when any of the harness variables (or "PARLANE_UI_TEST") is present, whatever its value.
bool isTestHost(const platform::Environment& environment);

} // namespace parlane

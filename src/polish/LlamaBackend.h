#pragma once

namespace parlane {

// Initialises llama.cpp once per process and silences its log, which would otherwise flood standard error
// with every load. Safe to call from any thread, any number of times.
void ensureLlamaBackend();

} // namespace parlane

#pragma once

namespace parlane {

// Initialises llama.cpp once per process and routes its log into ours (category "llama"): warnings and errors
// are kept, so that why a model failed to load is on record; its debug and info chatter is dropped. Safe to
// call from any thread, any number of times.
void ensureLlamaBackend();

} // namespace parlane

#include "speech/diarization/offline/Profiling.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace murmurik {

void logProfiling(std::string_view line)
{
    std::string text = "[Profiling] ";
    text.append(line);
    text.push_back('\n');
    // One write call, so that lines of concurrent stages never interleave.
    ssize_t written;
    do {
        written = ::write(STDERR_FILENO, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

} // namespace murmurik

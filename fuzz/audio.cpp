// Audio files of any kind through the converter, from a memory file. Memory must stay bounded by the input.
#include "speech/recognizer/AudioConverter.h"

#include "platform/audio/AudioFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("fuzz-audio", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        try {
            (void)murmurik::AudioConverter().resampleAudioFile("/proc/self/fd/" + std::to_string(fd));
        } catch (const murmurik::AudioConverterError&) {
        } catch (const parlane::platform::AudioFileError&) {
        }
    }
    ::close(fd);
    return 0;
}

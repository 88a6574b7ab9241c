#pragma once

#include "speech/common/AppLogger.h"
#include "speech/recognizer/DiskBackedAudioSampleSource.h"
#include "speech/recognizer/StreamingAudioError.h"

#include <filesystem>
#include <utility>

namespace parlane::platform {
class AudioFile;
class PcmConverter;
} // namespace parlane::platform

namespace murmurik {

// Converts an audio file block by block to mono float samples at a chosen rate into a
// temporary file, and maps that file as a sample source. Neither the decoded file nor the
// converted audio is ever held in memory whole.
class StreamingAudioSourceFactory {
public:
    // Returns the source and the seconds the whole operation took. Every failure is a
    // StreamingAudioError; no temporary file is left behind by a failure.
    std::pair<DiskBackedAudioSampleSource, double> makeDiskBackedSource(const std::filesystem::path& file,
                                                                        double sampleRate) const;

private:
    int64_t convertAndWrite(parlane::platform::AudioFile& input, parlane::platform::PcmConverter& converter,
                            int output) const;

    AppLogger logger_{"StreamingAudioSourceFactory"};
};

} // namespace murmurik

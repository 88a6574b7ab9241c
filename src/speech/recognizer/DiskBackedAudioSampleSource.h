#pragma once

#include "platform/files/MappedFile.h"
#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <filesystem>

namespace murmurik {

// Samples in a temporary file of raw native-endian float32 values, mapped into memory.
// Copies share the file and the mapping; the last user removes the file with cleanup().
class DiskBackedAudioSampleSource : public StreamingAudioSampleSource {
public:
    static constexpr int floatStride = 4;

    DiskBackedAudioSampleSource(parlane::platform::MappedFile mappedData, std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    int64_t sampleCount() const override { return sampleCount_; }
    void copySamples(float* destination, int64_t offset, int64_t count) const override;
    // Removes the file; errors are ignored. The source must not be read afterwards.
    void cleanup() const;

private:
    parlane::platform::MappedFile mappedData_;
    std::filesystem::path fileURL_;
    int64_t sampleCount_ = 0;
};

} // namespace murmurik

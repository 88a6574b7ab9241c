/*
 * Serves samples straight from a memory-mapped file of float32 values and deletes that file on
 * request.
 */
#include "speech/recognizer/DiskBackedAudioSampleSource.h"

namespace murmurik {

DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(parlane::platform::MappedFile mappedData,
                                                         std::filesystem::path fileURL)
    : mappedData_(std::move(mappedData)), fileURL_(std::move(fileURL)),
      sampleCount_(int64_t(mappedData_.size() / floatStride))
{
}

void DiskBackedAudioSampleSource::copySamples(float* destination, int64_t offset, int64_t count) const
{
    // The mapping is page-aligned, so its bytes are aligned for floats.
    copyRange(reinterpret_cast<const float*>(mappedData_.bytes().data()), sampleCount_, destination, offset, count);
}

void DiskBackedAudioSampleSource::cleanup() const
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove(fileURL_, ignored);
}

} // namespace murmurik

#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace parlane::platform {

// Failure to open, read or write an audio file; the text says which file and why.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a file is laid out on disk when it is created.
struct AudioFileSettings {
    double sampleRate = 16000;
    uint32_t channelCount = 1;
    SampleFormat sampleFormat = SampleFormat::float32; // stored in a WAVE container
};

// An audio file read or written in float frames. Reading decodes any format libsndfile
// knows; writing makes WAVE files. Frames pass through non-interleaved float32 buffers in
// the file's rate and channel count (the processing format).
class AudioFile {
public:
    static AudioFile openForReading(const std::filesystem::path& path);
    static AudioFile createForWriting(const std::filesystem::path& path, const AudioFileSettings& settings);

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    const AudioFormat& processingFormat() const { return processingFormat_; }
    // How the samples are stored in the file.
    const AudioFormat& fileFormat() const { return fileFormat_; }
    // Length in frames (grows while writing).
    int64_t length() const { return length_; }
    int64_t framePosition() const { return position_; }

    // Reads up to min(frames, the buffer's capacity) frames at the read position into the buffer,
    // which must have the processing format's rate and channel count; sets its frame length
    // (0 at the end of the file).
    void read(PcmBuffer& buffer, uint32_t frames);
    void read(PcmBuffer& buffer) { read(buffer, buffer.frameCapacity()); }
    // Appends the buffer's valid frames.
    void write(const PcmBuffer& buffer);
    // Appends `frameCount` of the buffer's valid frames from `firstFrame` on.
    void write(const PcmBuffer& buffer, uint32_t firstFrame, uint32_t frameCount);
    // Flushes and closes; later reads and writes fail. Also done on destruction.
    void close();

private:
    struct Handle;
    AudioFile(std::unique_ptr<Handle> handle, const std::filesystem::path& path);
    void checkBuffer(const PcmBuffer& buffer, const char* what) const;

    std::unique_ptr<Handle> handle_;
    std::filesystem::path path_;
    AudioFormat processingFormat_;
    AudioFormat fileFormat_;
    int64_t length_ = 0;
    int64_t position_ = 0;
};

} // namespace parlane::platform

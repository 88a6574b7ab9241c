/*
 * Moves float frames between PcmBuffers and audio files through libsndfile, on a descriptor opened
 * by ReadableFile. openForReading and createForWriting build a Handle that owns both the
 * descriptor and the SNDFILE, record the file's own format and a float32 deinterleaved processing
 * format of the same rate and channels, and wrap them in an AudioFile. read and write first check
 * the buffer against that processing format, then move mono frames in one call and other frames
 * through the Handle's scratch buffer in interleaved chunks, advancing the position (and the
 * length when writing). close drops the Handle, after which both throw.
 */
#include "platform/audio/AudioFile.h"

#include "platform/files/ReadableFile.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace parlane::platform {

// The destructor body runs before the members are destroyed, so sf_close always comes before the
// ReadableFile goes.
struct AudioFile::Handle {
    std::optional<ReadableFile> source; // the file libsndfile uses through its descriptor: closed after it lets go
    SNDFILE* file = nullptr;
    std::vector<float> scratch; // interleaved frames on their way in or out
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

namespace {

// Frames interleaved at a time through the scratch buffer. Mono frames need no interleaving and go in one call:
// large writes let the page cache hold the file in large pages, faster to read back and to drop.
constexpr size_t scratchFrames = 16384;

// Only float, double and 32-bit PCM subtypes are told apart; every other subtype, such as 24-bit
// or 8-bit PCM or a compressed one, reads as int16.
SampleFormat sampleFormatOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: return SampleFormat::float32;
    case SF_FORMAT_DOUBLE: return SampleFormat::float64;
    case SF_FORMAT_PCM_32: return SampleFormat::int32;
    default: return SampleFormat::int16;
    }
}

int subtypeOf(SampleFormat format)
{
    switch (format) {
    case SampleFormat::float32: return SF_FORMAT_FLOAT;
    case SampleFormat::float64: return SF_FORMAT_DOUBLE;
    case SampleFormat::int32: return SF_FORMAT_PCM_32;
    case SampleFormat::int16: return SF_FORMAT_PCM_16;
    }
    // Reached only for a value outside the enum, since every enumerator has its own case.
    return SF_FORMAT_FLOAT;
}

std::string fileName(const std::filesystem::path& path)
{
    // Messages name only the file, not its directory.
    return path.filename().string();
}

} // namespace

AudioFile AudioFile::openForReading(const std::filesystem::path& path)
{
    // Zeroed because libsndfile expects a format of 0 when opening an ordinary file for reading,
    // and then fills every field.
    SF_INFO info{};
    auto handle = std::make_unique<Handle>();
    std::error_code error;
    handle->source = ReadableFile::open(path, error);
    if (!handle->source)
        throw AudioFileError(
            fmt::format("The audio file \"{}\" couldn't be opened: {}", fileName(path), error.message()));
    // SF_FALSE leaves the descriptor open when libsndfile closes, so the Handle's ReadableFile
    // stays its only owner.
    handle->file = sf_open_fd(handle->source->descriptor(), SFM_READ, &info, SF_FALSE);
    if (!handle->file)
        throw AudioFileError(
            fmt::format("The audio file \"{}\" couldn't be opened: {}", fileName(path), sf_strerror(nullptr)));
    // Checked before the casts below: a negative channel count would otherwise become a huge
    // uint32_t.
    if (info.channels <= 0 || info.samplerate <= 0)
        throw AudioFileError(fmt::format("The audio file \"{}\" has no channels or no sample rate", fileName(path)));
    AudioFile file(std::move(handle), path);
    // The file format is marked interleaved, as libsndfile hands frames over; the processing
    // format keeps rate and channels but is float32 deinterleaved.
    file.fileFormat_ = {double(info.samplerate), uint32_t(info.channels), sampleFormatOf(info.format), true};
    file.processingFormat_ = {double(info.samplerate), uint32_t(info.channels), SampleFormat::float32, false};
    file.length_ = info.frames;
    return file;
}

AudioFile AudioFile::createForWriting(const std::filesystem::path& path, const AudioFileSettings& settings)
{
    // The rate goes to libsndfile as an int, so it must lie between 1 and INT_MAX; a fractional
    // rate is truncated, e.g. 16000.7 becomes 16000 in both recorded formats.
    if (settings.channelCount == 0 || settings.sampleRate < 1 || settings.sampleRate > std::numeric_limits<int>::max())
        throw AudioFileError(
            fmt::format("The audio file \"{}\" couldn't be created: unsupported settings", fileName(path)));
    SF_INFO info{};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channelCount);
    info.format = SF_FORMAT_WAV | subtypeOf(settings.sampleFormat);
    auto handle = std::make_unique<Handle>();
    // A recording holds the user's voice: the user's alone (0600), whatever the umask.
    std::error_code error;
    // Truncating an existing file, so a new recording never keeps the tail of an older one.
    handle->source = ReadableFile::openForWriting(path, {.create = true, .truncate = true}, error);
    if (!handle->source)
        throw AudioFileError(
            fmt::format("The audio file \"{}\" couldn't be created: {}", fileName(path), error.message()));
    handle->file = sf_open_fd(handle->source->descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!handle->file)
        throw AudioFileError(
            fmt::format("The audio file \"{}\" couldn't be created: {}", fileName(path), sf_strerror(nullptr)));
    // Integer files clip out-of-range floats instead of wrapping them around.
    sf_command(handle->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    AudioFile file(std::move(handle), path);
    file.fileFormat_ = {double(info.samplerate), settings.channelCount, settings.sampleFormat, true};
    file.processingFormat_ = {double(info.samplerate), settings.channelCount, SampleFormat::float32, false};
    return file;
}

AudioFile::AudioFile(std::unique_ptr<Handle> handle, const std::filesystem::path& path)
    : handle_(std::move(handle)), path_(path)
{
}

// Defaulted here, where Handle is complete, because unique_ptr needs the full type to destroy it.
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

// Resetting runs Handle's destructor, which flushes and closes the file; length_ and position_
// keep their last values.
void AudioFile::close()
{
    handle_.reset();
}

// Only rate and channel count must match; interleaved and deinterleaved buffers are both accepted
// and handled by read and write.
void AudioFile::checkBuffer(const PcmBuffer& buffer, const char* what) const
{
    if (!handle_)
        throw AudioFileError(fmt::format("The audio file \"{}\" is closed", fileName(path_)));
    const AudioFormat& format = buffer.format();
    if (format.channelCount != processingFormat_.channelCount || format.sampleRate != processingFormat_.sampleRate)
        throw AudioFileError(fmt::format("Cannot {} \"{}\": the buffer's format {} differs from the file's {}", what,
                                         fileName(path_), format.description(), processingFormat_.description()));
}

void AudioFile::read(PcmBuffer& buffer, uint32_t frames)
{
    checkBuffer(buffer, "read");
    const uint32_t channels = processingFormat_.channelCount;
    const uint32_t stride = buffer.stride();
    const uint32_t wanted = std::min(frames, buffer.frameCapacity());
    uint32_t done = 0;
    while (done < wanted) {
        // Mono frames go straight into plane 0 in one call; more channels go through scratch in
        // chunks, e.g. stereo with 40000 wanted reads 16384, 16384, then 7232 frames.
        const size_t chunk = channels == 1 ? wanted - done : std::min<size_t>(wanted - done, scratchFrames);
        sf_count_t got;
        if (channels == 1) {
            got = sf_readf_float(handle_->file, buffer.floatChannelData(0) + done, sf_count_t(chunk));
        } else {
            // Grows scratch to chunk × channels floats, e.g. 32768 for a full stereo chunk.
            handle_->scratch.resize(chunk * channels);
            got = sf_readf_float(handle_->file, handle_->scratch.data(), sf_count_t(chunk));
            for (uint32_t c = 0; c < channels; ++c) {
                // An interleaved buffer takes channel c at offset c of plane 0 with a stride of
                // the channel count; a deinterleaved one takes plane c with a stride of 1.
                float* out = buffer.format().interleaved ? buffer.floatChannelData(0) + c : buffer.floatChannelData(c);
                for (sf_count_t i = 0; i < got; ++i)
                    out[size_t(done + i) * stride] = handle_->scratch[size_t(i) * channels + c];
            }
        }
        // Zero frames means either the end of the file or a failure; sf_error tells them apart,
        // and only a failure throws.
        if (got <= 0) {
            if (sf_error(handle_->file) != SF_ERR_NO_ERROR)
                throw AudioFileError(fmt::format("Reading the audio file \"{}\" failed: {}", fileName(path_),
                                                 sf_strerror(handle_->file)));
            break;
        }
        done += uint32_t(got);
        // A short read means the file ended inside this chunk, so no further call is made.
        if (size_t(got) < chunk)
            break;
    }
    // Advanced by the frames actually read, which may be fewer than asked for, and 0 once the file
    // has ended.
    position_ += done;
    buffer.setFrameLength(done);
}

void AudioFile::write(const PcmBuffer& buffer)
{
    write(buffer, 0, buffer.frameLength());
}

void AudioFile::write(const PcmBuffer& buffer, uint32_t firstFrame, uint32_t frameCount)
{
    checkBuffer(buffer, "write");
    // Compared as frameCount > length − firstFrame so the sum cannot wrap: with 100 valid frames,
    // 90 + 20 is refused because 20 > 10.
    if (firstFrame > buffer.frameLength() || frameCount > buffer.frameLength() - firstFrame)
        throw AudioFileError(fmt::format("Writing the audio file \"{}\" failed: frames {}+{} are outside the buffer",
                                         fileName(path_), firstFrame, frameCount));
    const uint32_t channels = processingFormat_.channelCount;
    const uint32_t end = firstFrame + frameCount;
    uint32_t done = firstFrame;
    while (done < end) {
        const size_t chunk = channels == 1 ? end - done : std::min<size_t>(end - done, scratchFrames);
        const float* source;
        if (channels == 1) {
            // Plane 0 of a mono buffer is contiguous in either layout, so it is written as it
            // stands.
            source = buffer.floatChannelData(0) + done;
        } else {
            handle_->scratch.resize(chunk * channels);
            for (size_t i = 0; i < chunk; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    handle_->scratch[i * channels + c] = buffer.sample(c, uint32_t(done + i));
            source = handle_->scratch.data();
        }
        // A short write counts as a failure; the frames already written stay in the file.
        if (sf_writef_float(handle_->file, source, sf_count_t(chunk)) != sf_count_t(chunk))
            throw AudioFileError(
                fmt::format("Writing the audio file \"{}\" failed: {}", fileName(path_), sf_strerror(handle_->file)));
        done += uint32_t(chunk);
    }
    // Writes only append, so length and position grow together.
    length_ += frameCount;
    position_ += frameCount;
}

} // namespace parlane::platform

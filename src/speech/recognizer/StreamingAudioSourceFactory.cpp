/*
 * Converts an audio file into a raw temporary file of mono float samples and then maps that file
 * as a disk-backed source. makeDiskBackedSource opens the input, creates the temporary file
 * exclusively and builds a converter. It hands the descriptor to convertAndWrite, which pulls
 * input blocks through the converter and appends each converted buffer with writeAll. The file is
 * synced and closed before it is mapped. Any failure deletes the file and reaches the caller as a
 * StreamingAudioError.
 */
#include "speech/recognizer/StreamingAudioSourceFactory.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/PcmConverter.h"
#include "platform/base/Uuid.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/Folders.h"
#include "speech/recognizer/AudioConverter.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace murmurik {

using namespace parlane::platform;

namespace {

// Number of input frames read on each converter pull; it also sets the size of the output buffer.
constexpr uint32_t blockFrames = 16384;

// The temporary file is closed by its owner on every other path, its close errors ignored there; here, where the
// data must have reached the disk, they are the caller's to hear.
void syncAndClose(FileDescriptor& output)
{
    if (::fsync(output.get()) != 0)
        throw std::system_error(errno, std::generic_category(), "Flushing the temporary audio file failed");
    // release takes the descriptor away from its owner before close, so the owner cannot close it
    // a second time.
    if (::close(output.release()) != 0)
        throw std::system_error(errno, std::generic_category(), "Closing the temporary audio file failed");
}

void writeAll(int fd, const float* samples, size_t count)
{
    auto bytes = reinterpret_cast<const char*>(samples);
    size_t left = count * sizeof(float);
    while (left > 0) {
        // write may store fewer bytes than asked, so the loop advances by the amount actually
        // written and retries after EINTR.
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Writing the temporary audio file failed");
        }
        bytes += written;
        left -= size_t(written);
    }
}

std::string allocationMessage(const char* name, uint64_t frames)
{
    return fmt::format("Failed to allocate {} buffer ({} frames)", name, frames);
}

} // namespace

std::pair<DiskBackedAudioSampleSource, double> StreamingAudioSourceFactory::makeDiskBackedSource(
    const std::filesystem::path& file, double sampleRate) const
{
    const auto started = std::chrono::steady_clock::now();
    // Set only once the file exists, so the catch blocks delete only a file that this call
    // created.
    std::optional<std::filesystem::path> temporary;
    try {
        AudioFile input = AudioFile::openForReading(file);
        const AudioFormat inputFormat = input.processingFormat();
        const AudioFormat outputFormat = AudioFormat::floatMono(sampleRate);

        // The random identifier in the name, together with O_EXCL, makes open fail rather than
        // reuse a file that already exists.
        const std::filesystem::path url =
            temporaryDirectory() / ("murmurik-streaming-" + Uuid::random().toString() + ".raw");
        // Made fresh and private: the temporary folder is shared with other users.
        FileDescriptor output(::open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (output.get() < 0)
            throw StreamingAudioError::processingFailed("Failed to create temporary audio buffer at " + url.string());
        temporary = url;

        auto converter = PcmConverter::make(inputFormat, outputFormat);
        if (!converter)
            throw StreamingAudioError::processingFailed("Unsupported audio format " + inputFormat.description() +
                                                        "; failed to create converter");
        logger_.debug(fmt::format("Streaming conversion {}Hz×{}ch → {}Hz×{}ch", shortestDecimal(inputFormat.sampleRate),
                                  inputFormat.channelCount, shortestDecimal(outputFormat.sampleRate),
                                  outputFormat.channelCount));

        int64_t total = 0;
        try {
            // The inner catch only logs and rethrows; the outer handlers then delete the file and
            // translate the error.
            total = convertAndWrite(input, *converter, output.get());
        } catch (const std::exception& error) {
            logger_.error(std::string("Streaming conversion failed before file mapping: ") + error.what());
            throw;
        }
        syncAndClose(output);

        const auto size = std::filesystem::file_size(url);
        logger_.debug(fmt::format("Streaming audio temp file size={} bytes", size));
        logger_.debug(fmt::format("Streaming audio total samples={}", total));

        DiskBackedAudioSampleSource source(MappedFile::open(url), url);
        // A mismatch is logged but not fatal; readers see the count reported by the mapped source.
        if (source.sampleCount() != total)
            logger_.warning(fmt::format("Mapped sample count mismatch (reported={}, tracked={}); continuing",
                                        source.sampleCount(), total));
        // Measured from entry, so the time covers decoding, writing, syncing and mapping.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        return {std::move(source), elapsed.count()};
    } catch (const StreamingAudioError&) {
        if (temporary) {
            std::error_code ignored;
            std::filesystem::remove(*temporary, ignored);
        }
        throw;
    } catch (const std::exception& error) {
        if (temporary) {
            std::error_code ignored;
            std::filesystem::remove(*temporary, ignored);
        }
        const std::string message = std::string("Streaming audio source creation failed: ") + error.what();
        logger_.error(message);
        throw StreamingAudioError::processingFailed(message);
    }
}

// Repeatedly calls convert with a callback that supplies input blocks, writes channel 0 of each
// non-empty output, and returns the total frames written once the converter reports end of stream.
int64_t StreamingAudioSourceFactory::convertAndWrite(AudioFile& input, PcmConverter& converter, int output) const
{
    const AudioFormat& inputFormat = input.processingFormat();
    const AudioFormat& outputFormat = converter.outputFormat();
    auto block = PcmBuffer::make(inputFormat, blockFrames);
    if (!block)
        throw StreamingAudioError::processingFailed(allocationMessage("input", blockFrames));
    // Sizes the output for one converted input block; for example, 16384 frames from 44100 Hz to
    // 16000 Hz gives ceil(5944.3) = 5945 frames, and the buffer is raised to at least 1024.
    const double wanted = std::ceil(outputFormat.sampleRate * blockFrames / inputFormat.sampleRate);
    // The negated test also rejects infinity and NaN, such as a zero input rate produces; min caps
    // the value before it is converted for the message.
    if (!(wanted <= double(std::numeric_limits<uint32_t>::max())))
        throw StreamingAudioError::processingFailed(allocationMessage("output", uint64_t(std::min(wanted, 1e19))));
    auto out = PcmBuffer::make(outputFormat, std::max(uint32_t(wanted), 1024u));
    if (!out)
        throw StreamingAudioError::processingFailed(allocationMessage("output", uint64_t(wanted)));

    // The converter asks again only once it has consumed the block, so one buffer serves every read.
    auto shared = std::make_shared<PcmBuffer>(std::move(*block));
    bool ended = false;
    std::optional<std::string> readError;
    // Reads at most blockFrames of the remaining frames into the shared buffer. An empty read or a
    // failed read sets ended, and from then on every call reports endOfStream.
    auto provide = [&](uint32_t, ConverterInputStatus& status) -> std::shared_ptr<const PcmBuffer> {
        if (!ended) {
            const int64_t left = input.length() - input.framePosition();
            shared->setFrameLength(0);
            if (left > 0) {
                try {
                    input.read(*shared, uint32_t(std::min<int64_t>(blockFrames, left)));
                } catch (const std::exception& error) {
                    // The read error is stored instead of being thrown through the converter; it
                    // ends the input and is raised after convert returns.
                    readError = error.what();
                    shared->setFrameLength(0);
                }
            }
            if (shared->frameLength() > 0) {
                status = ConverterInputStatus::haveData;
                return shared;
            }
            ended = true;
        }
        status = ConverterInputStatus::endOfStream;
        return nullptr;
    };

    int64_t total = 0;
    std::string error;
    while (true) {
        const ConverterOutputStatus status = converter.convert(*out, error, provide);
        if (status == ConverterOutputStatus::error)
            throw StreamingAudioError::processingFailed("Audio conversion failed: " +
                                                        (error.empty() ? "Unknown error" : error));
        // Checked after the converter's own status, so a conversion error takes precedence over a
        // read error.
        if (readError)
            throw StreamingAudioError::processingFailed("Failed while reading audio: " + *readError);
        if (out->frameLength() > 0) {
            const float* samples = out->floatChannelData(0);
            if (!samples)
                throw StreamingAudioError::processingFailed("Missing channel data during conversion");
            // Only channel 0 is written, because the output format is mono.
            writeAll(output, samples, out->frameLength());
            total += out->frameLength();
        }
        // The frames from the final convert call have already been written before the total is
        // returned.
        if (status == ConverterOutputStatus::endOfStream)
            return total;
    }
}

} // namespace murmurik

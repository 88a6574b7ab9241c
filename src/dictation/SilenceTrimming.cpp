#include "dictation/SilenceTrimming.h"

#include "dictation/SilenceMonitor.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/Uuid.h"
#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace parlane {

namespace {

constexpr double kWindowSeconds = 0.02;
constexpr double kMarginSeconds = 0.25;
constexpr double kMinimumCutSeconds = 0.3;
constexpr double kMinimumKeptSeconds = 0.5;
// Windows read at a time: a second of audio.
constexpr uint32_t kWindowsPerBlock = 50;

const platform::Logger& trimLog()
{
    static const platform::Logger logger("silence-trimmer");
    return logger;
}

} // namespace

std::optional<double> trimSilence(const std::filesystem::path& recording)
{
    std::filesystem::path temporary;
    try {
        // The file goes through a buffer of a second, twice: once to find the speech, once to copy what is kept.
        // A buffer of the whole recording, new for every take, cost more than the second read: on a worker its
        // pages were faulted in anew each time, slowly on a busy machine (and an hour's take needed 230 MB).
        auto file = platform::AudioFile::openForReading(recording);
        const int64_t length = file.length();
        if (length <= 0 || length > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        const auto format = file.processingFormat();
        const auto fileFormat = file.fileFormat();
        const double rate = format.sampleRate;
        const auto windowFrames = static_cast<int64_t>(rate * kWindowSeconds);
        const uint32_t window = windowFrames < 2 ? 1 : static_cast<uint32_t>(windowFrames);
        auto block = platform::PcmBuffer::make(format, window * kWindowsPerBlock);
        if (!block)
            return std::nullopt;

        // Windows of `window` frames from the start (the last one may be short), their level taken on the first
        // channel; a window that a block ends inside is completed from the next.
        std::optional<int64_t> first;
        int64_t last = -1;
        int64_t index = 0;
        const auto measure = [&](const float* samples, uint32_t count) {
            if (isVoiceLevel(rootMeanSquare(samples, count))) {
                if (!first)
                    first = index;
                last = index;
            }
            ++index;
        };
        std::vector<float> partial;
        int64_t frames = 0;
        for (;;) {
            file.read(*block);
            uint32_t count = block->frameLength();
            if (count == 0)
                break;
            frames += count;
            const float* samples = block->floatChannelData(0);
            while (count > 0) {
                if (partial.empty() && count >= window) {
                    measure(samples, window);
                    samples += window;
                    count -= window;
                    continue;
                }
                const uint32_t taken = std::min<uint32_t>(count, window - static_cast<uint32_t>(partial.size()));
                partial.insert(partial.end(), samples, samples + taken);
                samples += taken;
                count -= taken;
                if (partial.size() == window) {
                    measure(partial.data(), window);
                    partial.clear();
                }
            }
        }
        if (!partial.empty())
            measure(partial.data(), static_cast<uint32_t>(partial.size()));
        if (frames == 0 || !first)
            return std::nullopt;
        const auto margin = static_cast<int64_t>(std::round(rate * kMarginSeconds));
        const int64_t start = std::max<int64_t>(0, *first * window - margin);
        const int64_t end = std::min<int64_t>((last + 1) * static_cast<int64_t>(window) + margin, frames);
        if (end <= start)
            return std::nullopt;
        const int64_t kept = end - start;
        if (static_cast<double>(frames - kept) / rate < kMinimumCutSeconds ||
            static_cast<double>(kept) / rate < kMinimumKeptSeconds)
            return std::nullopt;

        temporary = recording.parent_path() / (platform::Uuid::random().toString() + ".trimming.wav");
        auto out = platform::AudioFile::createForWriting(temporary,
                                                         {fileFormat.sampleRate, fileFormat.channelCount,
                                                          fileFormat.commonFormat});
        auto again = platform::AudioFile::openForReading(recording);
        int64_t position = 0;
        int64_t written = 0;
        while (position < end) {
            again.read(*block);
            const uint32_t count = block->frameLength();
            if (count == 0)
                break;
            const int64_t from = std::max(start, position);
            const int64_t to = std::min(end, position + count);
            if (to > from) {
                out.write(*block, static_cast<uint32_t>(from - position), static_cast<uint32_t>(to - from));
                written += to - from;
            }
            position += count;
        }
        if (written != kept)
            throw std::runtime_error("the recording changed while it was trimmed");
        out.close();
        platform::replaceFile(temporary, recording);
        return static_cast<double>(kept) / rate;
    } catch (const std::exception& error) {
        trimLog().error(std::string("Could not trim silence, keeping the recording as it is: ") + error.what());
        // A half-written or unswapped temporary file is of no use to anyone.
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
        return std::nullopt;
    }
}

} // namespace parlane

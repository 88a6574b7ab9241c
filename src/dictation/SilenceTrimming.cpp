#include "dictation/SilenceTrimming.h"

#include "dictation/SilenceMonitor.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/Uuid.h"
#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace parlane {

namespace {

constexpr double kWindowSeconds = 0.02;
constexpr double kMarginSeconds = 0.25;
constexpr double kMinimumCutSeconds = 0.3;
constexpr double kMinimumKeptSeconds = 0.5;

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
        auto file = platform::AudioFile::openForReading(recording);
        const int64_t length = file.length();
        if (length <= 0 || length > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        auto whole = platform::PcmBuffer::make(file.processingFormat(), static_cast<uint32_t>(length));
        if (!whole)
            return std::nullopt;
        file.read(*whole);
        const auto fileFormat = file.fileFormat();

        const double rate = whole->format().sampleRate;
        const uint32_t frames = whole->frameLength();
        if (frames == 0)
            return std::nullopt;
        const float* samples = whole->floatChannelData(0);

        const auto windowFrames = static_cast<int64_t>(rate * kWindowSeconds);
        const uint32_t window = windowFrames < 2 ? 1 : static_cast<uint32_t>(windowFrames);
        std::optional<int64_t> first;
        int64_t last = -1;
        int64_t index = 0;
        for (uint32_t start = 0; start < frames; start += std::min(window, frames - start), ++index) {
            const uint32_t count = std::min(window, frames - start);
            if (isVoiceLevel(rootMeanSquare(samples + start, count))) {
                if (!first)
                    first = index;
                last = index;
            }
        }
        if (!first)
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
        // The kept frames go out straight from the buffer that was read.
        out.write(*whole, static_cast<uint32_t>(start), static_cast<uint32_t>(kept));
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

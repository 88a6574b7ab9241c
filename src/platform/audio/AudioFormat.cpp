/*
 * Gives AudioFormat its readable description for logs and error messages.
 */
#include "platform/audio/AudioFormat.h"

#include <fmt/format.h>

namespace parlane::platform {

namespace {
const char* sampleFormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::float32: return "Float32";
    case SampleFormat::int16: return "Int16";
    case SampleFormat::int32: return "Int32";
    case SampleFormat::float64: return "Float64";
    }
    // Reached only for a value outside the enum.
    return "?";
}
} // namespace

std::string AudioFormat::description() const
{
    return fmt::format("<{} ch, {} Hz, {}, {}>", channelCount, sampleRate, sampleFormatName(commonFormat),
                       interleaved ? "interleaved" : "deinterleaved");
}

} // namespace parlane::platform

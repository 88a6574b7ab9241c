/*
 * Checks that AudioWAV::data builds a 44-byte mono 16-bit PCM WAV header and scales samples so the
 * loudest one reaches full scale; the helpers read its little-endian fields back.
 */
#include "speech/recognizer/AudioWAV.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using murmurik::AudioWAV;

namespace {
// Reads four bytes at the offset as a little-endian unsigned 32-bit value.
uint32_t u32(const std::vector<uint8_t>& data, size_t at)
{
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
        uint32_t(data[at + 3]) << 24;
}
// Reads two little-endian bytes, reinterpreted as signed, so 0xFFFF gives -1.
int16_t s16(const std::vector<uint8_t>& data, size_t at)
{
    return int16_t(uint16_t(data[at] | data[at + 1] << 8));
}
std::string tag(const std::vector<uint8_t>& data, size_t at)
{
    return std::string(data.begin() + at, data.begin() + at + 4);
}
} // namespace

TEST(AudioWAV, EmptyInputIsAHeaderOnly)
{
    const auto data = AudioWAV::data({}, 16000);
    ASSERT_EQ(data.size(), 44u);
    EXPECT_EQ(tag(data, 0), "RIFF");
    // RIFF size counts everything after the first 8 bytes: 44 - 8 = 36 with no samples.
    EXPECT_EQ(u32(data, 4), 36u);
    EXPECT_EQ(tag(data, 8), "WAVE");
    EXPECT_EQ(tag(data, 12), "fmt ");
    EXPECT_EQ(u32(data, 16), 16u);
    EXPECT_EQ(s16(data, 20), 1);
    EXPECT_EQ(s16(data, 22), 1);
    EXPECT_EQ(u32(data, 24), 16000u);
    // Byte rate is 16000 samples × 2 bytes.
    EXPECT_EQ(u32(data, 28), 32000u);
    EXPECT_EQ(s16(data, 32), 2);
    EXPECT_EQ(s16(data, 34), 16);
    EXPECT_EQ(tag(data, 36), "data");
    EXPECT_EQ(u32(data, 40), 0u);
}

TEST(AudioWAV, SamplesArePeakNormalisedToSixteenBits)
{
    struct Case {
        std::vector<float> samples;
        std::vector<int16_t> expected;
    };
    // Peak 0.5 maps to 32767, so -0.25 gives -16383.5, truncated to -16383; all-zero input stays
    // zero.
    for (const Case& c :
         {Case{{0.5f, -0.25f}, {32767, -16383}}, Case{{0, 0, 0}, {0, 0, 0}}, Case{{-2.0f, 1.0f}, {-32767, 16383}}}) {
        const auto data = AudioWAV::data(c.samples, 22050.5);
        ASSERT_EQ(data.size(), 44 + 2 * c.samples.size());
        EXPECT_EQ(u32(data, 4), 36 + 2 * c.samples.size());
        EXPECT_EQ(u32(data, 24), 22050u) << "the rate is truncated";
        // Byte rate uses the untruncated rate: 22050.5 × 2 = 44101.
        EXPECT_EQ(u32(data, 28), 44101u);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(s16(data, 44 + 2 * i), c.expected[i]) << i;
    }
    // 3e9 × 2 exceeds the 32-bit byte-rate field.
    EXPECT_THROW(AudioWAV::data({}, 3e9), std::length_error) << "the byte rate would not fit";
}

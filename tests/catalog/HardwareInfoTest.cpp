/*
 * Checks how HardwareInfo turns a reader's answers into memory size, RAM tier and chip name, using
 * FakeReader, which returns whatever the test sets. It also checks the system reader on the
 * machine running the test. The tier cases sit on both sides of each boundary. The chip-name cases
 * go through the fallback order one step at a time.
 */
#include "catalog/HardwareInfo.h"

#include <gtest/gtest.h>

using namespace parlane;

namespace {

// Each override bumps reads with the comma operator and then returns its field, so the test
// controls every answer.
struct FakeReader final : HardwareInfo::Reader {
    std::optional<std::string> brand;
    std::optional<std::string> model;
    std::uint64_t memory = 0;
    int reads = 0;

    std::optional<std::string> cpuBrand() override { return ++reads, brand; }
    std::optional<std::string> machineModel() override { return ++reads, model; }
    std::uint64_t physicalMemory() override { return ++reads, memory; }
};

// 2^30 = 1,073,741,824 bytes, so the tier boundaries below read as 10 and 18 GiB.
constexpr std::int64_t gibibyte = std::int64_t{1} << 30;

} // namespace

TEST(HardwareInfo, MemoryTiers)
{
    struct Case {
        std::int64_t bytes;
        RAMTier tier;
    };
    // Each boundary is paired with the byte just below it: 10 GiB - 1 is still minimum and 10 GiB
    // is standard; 18 GiB - 1 is still standard and 18 GiB is quality.
    const std::vector<Case> cases{
        {0, RAMTier::minimum},
        {8 * gibibyte, RAMTier::minimum},
        {10 * gibibyte - 1, RAMTier::minimum},
        {10 * gibibyte, RAMTier::standard},
        {16 * gibibyte, RAMTier::standard},
        {18 * gibibyte - 1, RAMTier::standard},
        {18 * gibibyte, RAMTier::quality},
        {24 * gibibyte, RAMTier::quality},
    };
    for (const auto& c : cases) {
        FakeReader reader;
        // The reader reports unsigned bytes, while HardwareInfo keeps them as a signed count that
        // must equal the input unchanged.
        reader.memory = static_cast<std::uint64_t>(c.bytes);
        const HardwareInfo info = HardwareInfo::read(reader);
        EXPECT_EQ(info.physicalMemoryBytes, c.bytes);
        EXPECT_EQ(info.ramTier, c.tier) << c.bytes;
    }
}

TEST(HardwareInfo, ChipNameFallsBack)
{
    FakeReader reader;
    reader.brand = "Intel(R) Xeon(R) Processor";
    reader.model = "Board";
    EXPECT_EQ(HardwareInfo::readChipName(reader), "Intel(R) Xeon(R) Processor");
    // An empty brand counts as absent, but an empty model is returned as it is (next case); only
    // when both are unset does the name become "Unknown".
    reader.brand = "";
    EXPECT_EQ(HardwareInfo::readChipName(reader), "Board");
    reader.brand.reset();
    reader.model = "";
    EXPECT_EQ(HardwareInfo::readChipName(reader), "");
    reader.model.reset();
    EXPECT_EQ(HardwareInfo::readChipName(reader), "Unknown");
    reader.brand = "Chip \xFF\xC3";
    EXPECT_EQ(HardwareInfo::readChipName(reader), "Chip \uFFFD\uFFFD");
    EXPECT_EQ(HardwareInfo::read(reader).chipName, "Chip \uFFFD\uFFFD");
}

TEST(HardwareInfo, SystemReaderReadsThisMachine)
{
    auto reader = HardwareInfo::systemReader();
    const HardwareInfo info = HardwareInfo::read(*reader);
    EXPECT_GT(info.physicalMemoryBytes, 0);
    // The test expects the system reader's memory figure to be a whole number of gibibytes.
    EXPECT_EQ(info.physicalMemoryBytes % gibibyte, 0);
    EXPECT_FALSE(info.chipName.empty());
}

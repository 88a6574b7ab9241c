/*
 * Finds the machine's processor name, installed memory and memory tier on Linux. read() asks a
 * Reader for memory first, clamps it into a signed count, then takes the chip name and derives the
 * tier from the clamped bytes. The system Reader parses /proc/cpuinfo and /proc/meminfo line by
 * line and falls back to firmware model files; tests can pass another Reader.
 */
#include "catalog/HardwareInfo.h"

#include "platform/files/FileOps.h"

#include <QString>

#include <limits>
#include <sstream>
#include <string_view>

namespace parlane {
namespace {

constexpr std::int64_t gib = std::int64_t{1} << 30;

using platform::readFile;

// The value of the first "key<tabs/spaces>: value" line.
std::optional<std::string> field(const std::string& text, std::string_view key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(key)) {
            continue;
        }
        const auto colon = line.find(':');
        // Only spaces or tabs may lie between the key and the colon, so a longer key that merely
        // starts with the same text, such as "MemTotalX:", is skipped.
        if (colon == std::string::npos || line.find_first_not_of(" \t", key.size()) != colon) {
            continue;
        }
        const auto start = line.find_first_not_of(" \t", colon + 1);
        // A key with nothing after its colon yields an empty string, not none.
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::nullopt;
}

class SystemReader final : public HardwareInfo::Reader {
public:
    std::optional<std::string> cpuBrand() override
    {
        const auto cpuinfo = readFile("/proc/cpuinfo");
        return cpuinfo ? field(*cpuinfo, "model name") : std::nullopt;
    }

    std::optional<std::string> machineModel() override
    {
        // The devicetree model is tried before the DMI product name; the first file that can be
        // read is returned.
        for (const char* path : {"/sys/firmware/devicetree/base/model", "/sys/class/dmi/id/product_name"}) {
            if (auto text = readFile(path)) {
                // Firmware strings end in a NUL or a line feed.
                text->erase(std::min(text->find_first_of(std::string_view("\0\n", 2)), text->size()));
                return text;
            }
        }
        return std::nullopt;
    }

    std::uint64_t physicalMemory() override
    {
        const auto meminfo = readFile("/proc/meminfo");
        const auto total = meminfo ? field(*meminfo, "MemTotal") : std::nullopt;
        if (!total) {
            return 0;
        }
        std::uint64_t kib = 0;
        std::istringstream(*total) >> kib;
        // The kernel keeps part of the memory for itself; the tiers are set in
        // installed sizes, so round up to whole GiB.
        const std::uint64_t bytes = kib * 1024;
        const std::uint64_t unit = static_cast<std::uint64_t>(gib);
        // For example 16314136 KiB is 16,705,675,264 bytes, about 15.6 GiB, which rounds up to
        // 17,179,869,184 bytes (16 GiB).
        return (bytes + unit - 1) / unit * unit;
    }
};

} // namespace

std::unique_ptr<HardwareInfo::Reader> HardwareInfo::systemReader()
{
    return std::make_unique<SystemReader>();
}

HardwareInfo HardwareInfo::read(Reader& reader)
{
    HardwareInfo info;
    const std::uint64_t memory = reader.physicalMemory();
    // Values above the signed 64-bit maximum are clamped to it instead of turning negative.
    info.physicalMemoryBytes = static_cast<std::int64_t>(
        std::min<std::uint64_t>(memory, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    info.chipName = readChipName(reader);
    info.ramTier = tier(info.physicalMemoryBytes);
    return info;
}

namespace {

// Firmware and kernel texts are bytes; whatever is shown or stored must be valid UTF-8.
std::string validUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

} // namespace

std::string HardwareInfo::readChipName(Reader& reader)
{
    // An empty brand counts as missing, so the machine model is tried next; with neither, the name
    // is "Unknown".
    if (auto brand = reader.cpuBrand(); brand && !brand->empty()) {
        return validUtf8(*brand);
    }
    const auto model = reader.machineModel();
    return model ? validUtf8(*model) : "Unknown";
}

RAMTier HardwareInfo::tier(std::int64_t physicalMemoryBytes)
{
    // Below 10 GiB is minimum, then below 18 GiB standard; a rounded 16 GiB lands in standard, and
    // 0 (unreadable) in minimum.
    if (physicalMemoryBytes < 10 * gib) {
        return RAMTier::minimum;
    }
    if (physicalMemoryBytes < 18 * gib) {
        return RAMTier::standard;
    }
    return RAMTier::quality;
}

} // namespace parlane

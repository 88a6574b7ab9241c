#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace parlane {

enum class RAMTier { minimum, standard, quality };

// What the machine offers: main reads it once and hands it to the models state.
struct HardwareInfo {
    std::string chipName;
    // 0 when it cannot be read.
    std::int64_t physicalMemoryBytes = 0;
    RAMTier ramTier = RAMTier::minimum;

    // The raw facts, behind an interface so tests can inject them.
    class Reader {
    public:
        virtual ~Reader() = default;
        // The processor's brand text; none when it cannot be read.
        virtual std::optional<std::string> cpuBrand() = 0;
        // The machine model identifier; none when it cannot be read.
        virtual std::optional<std::string> machineModel() = 0;
        // Installed memory in bytes; 0 when it cannot be read.
        virtual std::uint64_t physicalMemory() = 0;
    };

    // Reads /proc/cpuinfo, the firmware's model name and /proc/meminfo.
    static std::unique_ptr<Reader> systemReader();

    static HardwareInfo read(Reader& reader);
    static std::string readChipName(Reader& reader);
    static RAMTier tier(std::int64_t physicalMemoryBytes);

    friend bool operator==(const HardwareInfo&, const HardwareInfo&) = default;
};

} // namespace parlane

#pragma once
// Facts about the host machine, read at the moment of the call.
#include <cstdint>
#include <optional>
#include <string>

namespace murmurik {

struct SystemInfo {
    // "Linux <kernel>, arch=<machine>, chip=<cpu>, cores=<online>/<configured>, mem=<memory>, rosetta=false"
    static std::string summary();
    // The chip's name: the processor model, else the board model, else "UnknownChip".
    static std::string chip();
    // Memory as the byte-count text in binary units ("16 GB", "15.5 GB").
    static std::string memoryText(std::uint64_t bytes);

    static std::optional<std::uint64_t> residentMemoryBytes();
    static std::optional<std::uint64_t> peakResidentMemoryBytes();
};

} // namespace murmurik

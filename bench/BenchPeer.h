#pragma once
// What the benchmarks that measure against a Python peer share: the peer scripts of this folder run
// on Debian's python3, raw files for them, and the process's own memory figures.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// Starts a fresh peak: the kernel resets the high-water mark to the current resident size.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename T>
inline void writeRaw(const std::filesystem::path& file, const std::vector<T>& values)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(values.data()),
                                                std::streamsize(values.size() * sizeof(T)));
}

struct Peer {
    double seconds = 0;
    std::string rest; // what the script printed after the time
};

// A peer script of this folder on Debian's python3; nothing when it cannot run.
inline std::optional<Peer> runPeer(const std::string& script, const std::string& arguments)
{
    const std::string command =
        "/usr/bin/python3 '" PARLANE_BENCH_DIR "/" + script + "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    Peer peer;
    int consumed = 0;
    if (!read || std::sscanf(line, "seconds=%lf %n", &peer.seconds, &consumed) != 1)
        return std::nullopt;
    peer.rest = std::string(line + consumed);
    while (!peer.rest.empty() && peer.rest.back() == '\n')
        peer.rest.pop_back();
    return peer;
}

} // namespace bench

#pragma once
// A model of realistic size for the engine benchmarks: random weights in the shape of Qwen3-0.6B (28 layers,
// hidden 1024, 16 query and 8 key-value heads of 128, feed-forward 3072) with the real Qwen2 vocabulary, quantised
// to Q4_K_M, and optionally a chain of token successors it follows (see TokenSuccessor). Making it takes a minute
// and over a gigabyte of memory, so it is made once and kept in the user's cache folder, outside the repository;
// only the benchmarks ask for it.

#include "support/polish/TinyQwen3Model.h"

#include <llama.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace parlane::bench {

inline std::filesystem::path benchCacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::filesystem::path(cache) / "parlane-bench";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".cache/parlane-bench";
    return std::filesystem::temp_directory_path() / "parlane-bench-cache";
}

// The cached model, made on first use; nothing when it cannot be made.
inline std::optional<std::filesystem::path> qwen3SizedModel(const std::vector<testing::TokenSuccessor>& successors = {})
{
    namespace fs = std::filesystem;
    const fs::path folder = benchCacheFolder();
    // The name changes with anything that changes the file.
    uint64_t chain = 1469598103934665603ull;
    for (const auto& [token, next] : successors)
        for (const int32_t value : {token, next})
            chain = (chain ^ uint32_t(value)) * 1099511628211ull;
    char name[96];
    std::snprintf(name, sizeof name, "random-qwen3-0.6b-shape-seed7-v2-chain%016llx-q4_k_m.gguf",
                  successors.empty() ? 0ull : (unsigned long long)chain);
    const fs::path model = folder / name;
    std::error_code error;
    if (fs::is_regular_file(model, error))
        return model;
    fs::create_directories(folder, error);
    const std::string unique = std::to_string(::getpid());
    const fs::path f16 = folder / ("making-" + unique + "-f16.gguf");
    const fs::path quantised = folder / ("making-" + unique + "-q4_k_m.gguf");
    std::fprintf(stderr, "making the Qwen3-0.6B-shaped benchmark model in %s (a minute, once)\n", folder.c_str());
    testing::TinyQwen3Shape shape;
    shape.embedding = 1024;
    shape.layers = 28;
    shape.heads = 16;
    shape.kvHeads = 8;
    shape.headDim = 128;
    shape.feedForward = 3072;
    shape.contextLength = 40960;
    bool made = testing::writeTinyQwen3Model(f16, PARLANE_LLAMA_VOCAB_QWEN2, 7, shape, successors);
    if (made) {
        llama_backend_init();
        auto parameters = llama_model_quantize_default_params();
        parameters.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
        parameters.nthread = 3; // a shared machine
        made = llama_model_quantize(f16.c_str(), quantised.c_str(), &parameters) == 0;
    }
    fs::remove(f16, error);
    if (!made) {
        fs::remove(quantised, error);
        return std::nullopt;
    }
    // Renamed into place whole, so a run cut short never leaves a half model under the cached name.
    fs::rename(quantised, model, error);
    if (error)
        return std::nullopt;
    return model;
}

} // namespace parlane::bench

#pragma once
// A tiny Qwen3-architecture GGUF with random weights and the real Qwen2 tokenizer, written at test
// time. Its text is nonsense, but loading, prefill, decode and the KV memory run for real in llama.cpp.
#include "polish/LocalModelParameters.h"

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace parlane::testing {

struct TinyQwen3Shape {
    uint32_t embedding = 64;
    uint32_t layers = 2;
    uint32_t heads = 4;
    uint32_t kvHeads = 2;
    uint32_t feedForward = 128;
    uint32_t contextLength = 8192;
    uint32_t headDim = 0; // 0: embedding / heads
};

// A token the model follows with another, whatever came before: a random model never copies text, so one
// that must (as a polish that repeats its transcript does) is given the chain of its tokens.
struct TokenSuccessor {
    int32_t token;
    int32_t next;
};

// Writes the model to `destination`, taking the tokenizer metadata from the vocabulary-only GGUF
// `vocabularyFile`. The same seed gives the same file. Returns false when the vocabulary cannot be read,
// a token has two successors, or the file cannot be written.
bool writeTinyQwen3Model(const std::filesystem::path& destination, const std::filesystem::path& vocabularyFile,
                         uint32_t seed = 7, const TinyQwen3Shape& shape = {},
                         const std::vector<TokenSuccessor>& successors = {});

// One model per process in a temporary folder, written on first use from the build's Qwen2 vocabulary.
// Aborts the test binary when it cannot be written, since every caller needs it.
const std::filesystem::path& tinyQwen3Model();

// The polish parameters on one thread, which is all the tiny model gains from on a shared machine, and one seed.
inline LocalModelParameters tinyModelParameters()
{
    auto parameters = LocalModelParameters::polish();
    parameters.threadCount = 1;
    parameters.seed = 42;
    return parameters;
}

} // namespace parlane::testing

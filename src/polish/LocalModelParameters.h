#pragma once

#include <optional>

namespace parlane {

// Generation settings of every local model load, on both the engine and the client road.
struct LocalModelParameters {
    int contextLength = 8192;
    std::optional<int> seed;        // the speculative engine ignores it
    std::optional<int> threadCount; // none: derived from the processor count
    int batchSize = 512;            // tokens per decode call while a prompt is decoded
    float temperature = 0.2f;
    int topK = 40;
    float topP = 0.95f; // also sets min-p to 1 - topP
    float typicalP = 1.0f;
    int repeatWindow = 64;
    float repeatPenalty = 1.1f;
    // Flash attention on the context. Off, where llama.cpp's own default (automatic) turns it on for the
    // processor: there the tail after a reused prompt prefix took several times as long, and decoding longer too.
    enum class FlashAttention { automatic, on, off };
    FlashAttention flashAttention = FlashAttention::off;

    // The fixed values every polish load uses.
    static LocalModelParameters polish() { return {}; }
};

} // namespace parlane

#pragma once
// A synthetic Parakeet set whose recognition follows the audio: every 1,280-sample
// block of the input carries one token id in its level (id / 16384; silence is no
// token). The preprocessor reads each frame's level at its first sample into "mel";
// the encoder puts the id into hidden value 0 of its frame; the joint emits that id, or
// blank for silence. So generated audio yields a known token sequence.
#include "speech/recognizer/AsrModels.h"
#include "support/speech/SyntheticTdtModels.h"
#include "support/RunLog.h"

#include <functional>
#include <string>
#include <vector>

namespace parlane::testing {

// What the preprocessor was given, window by window.
struct PreprocessorRun {
    std::int64_t samples = 0;      // length of "audio_signal"
    std::int64_t audioLength = 0;  // "audio_length"
    const void* storage = nullptr; // which array held the samples
};
using PreprocessorLog = RunLog<PreprocessorRun>;

struct SyntheticRecognitionModels {
    static constexpr std::int64_t blockSamples = 1280;
    static constexpr float levelStep = 1.0f / 16384.0f;

    struct Options {
        // The encoder's declared inputs, each taken from the preprocessor's output or input.
        std::vector<std::string> encoderInputs{"mel", "mel_length"};
        // The encoder's frames are published under this name.
        std::string encoderOutput = "encoder";
        // What the joint answers for silence (the v3 blank by default).
        int blankAnswer = 8192;
        float probability = 0.9f;
        // The encoder fails a window that holds this token (0: never).
        int failingToken = 0;
        // Runs as the encoder starts on a window (a test may hold the window there).
        std::function<void()> onEncode;
    };

    platform::MLModel preprocessor;
    platform::MLModel encoder;
    // Decoder and joint; its busyNanoseconds also counts the preprocessor and encoder.
    SyntheticTdtModels tdt;
    std::shared_ptr<PreprocessorLog> preprocessorLog = std::make_shared<PreprocessorLog>();

    static SyntheticRecognitionModels make(Options options);
    static SyntheticRecognitionModels make() { return make(Options{}); }

    // "▁hello", "▁world", "s", and "▁w<id>" for ids 4 to 999.
    static murmurik::Vocabulary vocabulary();
    murmurik::AsrModels asrModels(murmurik::AsrModelVersion version = murmurik::AsrModelVersion::v3) const;

    // One block per entry, at the entry's level (0: silence).
    static std::vector<float> samplesForTokens(const std::vector<int>& blockTokens);
};

} // namespace parlane::testing

#pragma once
// What the operating system gives the engines: its own speech transcriber and on-device language model, and
// whether it runs compiled Core ML models. main makes this platform's once and hands it to the model registry,
// through which every question of what runs here goes; a test makes its own, scripted or standing in for a
// platform that runs Core ML. Each member made by default is this platform's (on Linux, none of them runs).

#include "platform/coreml/CoreMLRuntime.h"
#include "platform/foundation_models/SystemLanguageModel.h"
#include "platform/speech/SpeechTranscriber.h"

#include <memory>

namespace parlane {

struct SystemEngines {
    std::shared_ptr<platform::SpeechTranscriber> transcriber = platform::SpeechTranscriber::makeSystem();
    std::shared_ptr<platform::SystemLanguageModel> languageModel = platform::SystemLanguageModel::makeDefault();
    platform::CoreMLRuntime coreML;
};

} // namespace parlane

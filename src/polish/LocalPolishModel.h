#pragma once
// A loaded local model as the polish service drives it, on either road: the speculative engine or the local-LLM
// client. Tests put scripted models behind the same face (pieces, stalls, failures). Every call here blocks;
// the service makes them on workers.

#include "polish/LocalModelParameters.h"
#include "polish/PolishPrefixCache.h"
#include "polish/SpeculativeLlamaEngine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane {

class LocalLlmClient;

class LocalPolishModel {
public:
    enum class Road { speculative, client };

    // What one polish hands the model.
    struct Prompt {
        std::string text;
        // Speculative road: the text drafts are looked up in, the decoding and the prefix request.
        std::string lookupText;
        SpeculativeLlamaEngine::Decoding decoding;
        std::optional<PolishPrefixCache::Request> prefix;
    };

    // One started generation, stepped by one caller at a time.
    class Generation {
    public:
        virtual ~Generation() = default;
        // The next piece, or nothing at the end (also when `stop` is requested). Throws when the model fails.
        virtual std::optional<std::string> next(std::stop_token stop) = 0;
        // The run statistics on the speculative road; none on the client road.
        virtual std::optional<SpeculativeLlamaEngine::Stats> stats() const = 0;
    };

    virtual ~LocalPolishModel() = default;
    virtual Road road() const = 0;
    // Decodes the prompt; throws when the model fails, platform::CancellationError when `stop` is requested first.
    virtual std::unique_ptr<Generation> start(const Prompt& prompt, std::stop_token stop) = 0;

    // The real objects behind a llama model, when there is one.
    virtual std::shared_ptr<SpeculativeLlamaEngine> speculativeEngine() const { return nullptr; }
    virtual std::shared_ptr<LocalLlmClient> client() const { return nullptr; }
};

// Makes loaded models from GGUF files.
class LocalPolishModelLoader {
public:
    virtual ~LocalPolishModelLoader() = default;
    // Throws the road's load error.
    virtual std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                                   const LocalModelParameters& parameters) = 0;

    // llama.cpp: SpeculativeLlamaEngine on the speculative road, LocalLlmClient on the other.
    static LocalPolishModelLoader& llama();
};

} // namespace parlane

/*
 * Adapts the two llama.cpp roads to the LocalPolishModel interface. The loader picks a road,
 * creates the engine or the client, and wraps it in a model. That model's start wraps the engine
 * run or the client stream in a Generation whose next forwards each stop token it is given. Only
 * the engine road reports run statistics and exposes the engine; only the client road exposes the
 * client. The loader is one function-local static shared by every caller.
 */
#include "polish/LocalPolishModel.h"

#include "polish/LocalLlmClient.h"

namespace parlane {

namespace {

class EngineModel final : public LocalPolishModel {
public:
    explicit EngineModel(std::shared_ptr<SpeculativeLlamaEngine> engine) : engine_(std::move(engine)) {}

    Road road() const override { return Road::speculative; }

    std::unique_ptr<Generation> start(const Prompt& prompt, std::stop_token stop) override
    {
        // Every Prompt field goes to the engine. The token passed to start covers the decoding of
        // the prompt, while each later next call takes its own token.
        return std::make_unique<RunGeneration>(
            engine_->start(prompt.text, prompt.lookupText, prompt.decoding, prompt.prefix, std::move(stop)));
    }

    std::shared_ptr<SpeculativeLlamaEngine> speculativeEngine() const override { return engine_; }

private:
    class RunGeneration final : public Generation {
    public:
        explicit RunGeneration(std::unique_ptr<SpeculativeLlamaEngine::Run> run) : run_(std::move(run)) {}
        std::optional<std::string> next(std::stop_token stop) override { return run_->next(std::move(stop)); }
        std::optional<SpeculativeLlamaEngine::Stats> stats() const override { return run_->stats(); }

    private:
        std::unique_ptr<SpeculativeLlamaEngine::Run> run_;
    };

    std::shared_ptr<SpeculativeLlamaEngine> engine_;
};

class ClientModel final : public LocalPolishModel {
public:
    explicit ClientModel(std::shared_ptr<LocalLlmClient> client) : client_(std::move(client)) {}

    Road road() const override { return Road::client; }

    std::unique_ptr<Generation> start(const Prompt& prompt, std::stop_token stop) override
    {
        // Only the prompt text reaches the client; lookupText, decoding and prefix are not passed
        // on this road.
        return std::make_unique<StreamGeneration>(client_->stream(prompt.text, std::move(stop)));
    }

    std::shared_ptr<LocalLlmClient> client() const override { return client_; }

private:
    class StreamGeneration final : public Generation {
    public:
        explicit StreamGeneration(std::unique_ptr<LocalLlmClient::Stream> stream) : stream_(std::move(stream)) {}
        std::optional<std::string> next(std::stop_token stop) override { return stream_->next(std::move(stop)); }
        std::optional<SpeculativeLlamaEngine::Stats> stats() const override { return std::nullopt; }

    private:
        std::unique_ptr<LocalLlmClient::Stream> stream_;
    };

    std::shared_ptr<LocalLlmClient> client_;
};

class LlamaLoader final : public LocalPolishModelLoader {
public:
    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override
    {
        // Any road other than speculative falls to the client. Nothing is caught here, so an
        // exception from either create call leaves load unchanged.
        if (road == LocalPolishModel::Road::speculative)
            return std::make_shared<EngineModel>(SpeculativeLlamaEngine::create(file, parameters));
        return std::make_shared<ClientModel>(LocalLlmClient::create(file, parameters));
    }
};

} // namespace

LocalPolishModelLoader& LocalPolishModelLoader::llama()
{
    // Function-local static: built once on first use with thread-safe initialisation, and it holds
    // no state of its own.
    static LlamaLoader loader;
    return loader;
}

} // namespace parlane

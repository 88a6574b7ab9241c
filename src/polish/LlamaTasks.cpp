/*
 * Turns each blocking engine and client call into a QCoro task: each coroutine builds a lambda
 * that copies its by-value parameters, hands it to platform::onWorker and co_returns what the
 * lambda returns. Copying matters because the lambda may still run on the worker after the
 * awaiting caller is gone, and the shared pointers it holds keep the engine, client, run or stream
 * alive meanwhile.
 */
#include "polish/LlamaTasks.h"

#include "platform/async/Worker.h"

namespace parlane {

// Each work lambda is a named variable: g++ 12 destroys capturing temporaries inside a co_await expression twice.

QCoro::Task<std::shared_ptr<SpeculativeLlamaEngine>> loadSpeculativeEngine(std::filesystem::path file,
                                                                           LocalModelParameters parameters)
{
    auto load = [file, parameters] { return SpeculativeLlamaEngine::create(file, parameters); };
    co_return co_await platform::onWorker(load);
}

QCoro::Task<std::shared_ptr<SpeculativeLlamaEngine::Run>> startSpeculativeRun(
    std::shared_ptr<SpeculativeLlamaEngine> engine, std::string prompt, std::string lookupText,
    SpeculativeLlamaEngine::Decoding decoding, std::optional<PolishPrefixCache::Request> request, std::stop_token stop)
{
    // The started run goes into a shared_ptr, so the caller and each later nextPiece lambda can
    // hold it while a worker steps it.
    auto start = [engine, prompt, lookupText, decoding, request, stop] {
        return std::shared_ptr<SpeculativeLlamaEngine::Run>(engine->start(prompt, lookupText, decoding, request, stop));
    };
    co_return co_await platform::onWorker(start);
}

QCoro::Task<std::optional<std::string>> nextPiece(std::shared_ptr<SpeculativeLlamaEngine::Run> run,
                                                  std::stop_token stop)
{
    // The token goes to next itself, so a stop requested before the step or during its decode ends
    // the run there.
    auto next = [run, stop] { return run->next(stop); };
    co_return co_await platform::onWorker(next);
}

QCoro::Task<std::shared_ptr<LocalLlmClient>> loadLocalLlmClient(std::filesystem::path file,
                                                                LocalModelParameters parameters)
{
    auto load = [file, parameters] { return LocalLlmClient::create(file, parameters); };
    co_return co_await platform::onWorker(load);
}

QCoro::Task<std::shared_ptr<LocalLlmClient::Stream>> openLocalLlmStream(std::shared_ptr<LocalLlmClient> client,
                                                                        std::string prompt, std::stop_token stop)
{
    // stream returns a unique_ptr; converting it lets each nextPiece lambda share the stream with
    // its caller.
    auto open = [client, prompt, stop] {
        return std::shared_ptr<LocalLlmClient::Stream>(client->stream(prompt, stop));
    };
    co_return co_await platform::onWorker(open);
}

QCoro::Task<std::optional<std::string>> nextPiece(std::shared_ptr<LocalLlmClient::Stream> stream, std::stop_token stop)
{
    auto next = [stream, stop] { return stream->next(stop); };
    co_return co_await platform::onWorker(next);
}

} // namespace parlane

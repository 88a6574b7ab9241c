#pragma once
// The awaitable face of the local llama roads. Loading, prefill and every step block for long, so each call here
// runs on the worker pool and the coroutine resumes on the main thread: main-thread code uses these, never the
// blocking calls. Runs and streams are shared with the worker that steps them, so a caller that goes away
// mid-step leaves nothing dangling.

#include "polish/LocalLlmClient.h"
#include "polish/SpeculativeLlamaEngine.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace parlane {

// SpeculativeLlamaEngine::create on a worker.
QCoro::Task<std::shared_ptr<SpeculativeLlamaEngine>> loadSpeculativeEngine(std::filesystem::path file,
                                                                           LocalModelParameters parameters);
// SpeculativeLlamaEngine::start on a worker; a stop request aborts the prefill (CancellationError).
QCoro::Task<std::shared_ptr<SpeculativeLlamaEngine::Run>> startSpeculativeRun(
    std::shared_ptr<SpeculativeLlamaEngine> engine, std::string prompt, std::string lookupText,
    SpeculativeLlamaEngine::Decoding decoding, std::optional<PolishPrefixCache::Request> request,
    std::stop_token stop = {});
// Run::next on a worker.
QCoro::Task<std::optional<std::string>> nextPiece(std::shared_ptr<SpeculativeLlamaEngine::Run> run,
                                                  std::stop_token stop = {});

// LocalLlmClient::create on a worker.
QCoro::Task<std::shared_ptr<LocalLlmClient>> loadLocalLlmClient(std::filesystem::path file,
                                                                LocalModelParameters parameters);
// LocalLlmClient::stream on a worker; a stop request aborts the prefill (CancellationError).
QCoro::Task<std::shared_ptr<LocalLlmClient::Stream>> openLocalLlmStream(std::shared_ptr<LocalLlmClient> client,
                                                                        std::string prompt, std::stop_token stop = {});
// Stream::next on a worker.
QCoro::Task<std::optional<std::string>> nextPiece(std::shared_ptr<LocalLlmClient::Stream> stream,
                                                  std::stop_token stop = {});

} // namespace parlane

#include "dictation/TranscriptionService.h"

#include "dictation/TranscriptionError.h"
#include "platform/async/CancellationError.h"
#include "platform/async/EngineTurnstile.h"
#include "platform/async/SingleFlightLoad.h"
#include "platform/async/Worker.h"
#include "speech/common/CancellationError.h"
#include "speech/recognizer/AsrManager.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/MLArrayCache.h"

#include <array>
#include <exception>
#include <optional>

namespace parlane {

using murmurik::AsrModels;
using murmurik::AsrModelVersion;

struct TranscriptionService::State {
    State(platform::Library library, platform::TaskScope* scope) : library(std::move(library)), modelLoad(scope) {}

    // The version's default folder of the speech package below the Library.
    std::filesystem::path folderOf(AsrModelVersion version) const
    {
        return AsrModels::defaultCacheDirectory(library, version);
    }

    const platform::Library library;

    std::optional<std::string> currentModelID;
    std::shared_ptr<murmurik::AsrManager> asrManager;
    // The input arrays of every recognizer the service loads.
    const std::shared_ptr<murmurik::MLArrayCache> arrays = std::make_shared<murmurik::MLArrayCache>();
    platform::SingleFlightLoad modelLoad;
    // Admits one transcription or unload at a time.
    platform::EngineTurnstile turnstile;
    // Per version: one download or load at a time writes its folder (a load fetches what is missing, and
    // refetches a set that fails to load). The versions' folders are apart, so their work runs side by side.
    std::array<platform::EngineTurnstile, 2> writers;
    // Per version: downloads under way and how many ever began. A set being fetched is not there yet, and a
    // presence test that overlapped the start of a fetch may have seen a half-written set.
    std::array<int, 2> fetching{};
    std::array<std::uint64_t, 2> fetchesBegun{};
};

namespace {

using StatePtr = std::shared_ptr<TranscriptionService::State>;

// Runs a blocking package call on a worker; the package's cancellation leaves as ours.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> package(F call)
{
    auto guarded = [call = std::move(call)]() mutable {
        try {
            return call();
        } catch (const murmurik::CancellationError&) {
            throw platform::CancellationError();
        }
    };
    co_return co_await platform::onWorker(std::move(guarded));
}

} // namespace

TranscriptionResult TranscriptionService::resultFrom(const murmurik::ASRResult& asr)
{
    TranscriptionResult result;
    result.text = asr.text;
    result.confidence = asr.confidence;
    if (asr.tokenTimings)
        for (const auto& timing : *asr.tokenTimings)
            result.wordTimings.push_back({timing.token, timing.startTime, timing.endTime});
    return result;
}

namespace {

std::size_t slot(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? 0 : 1;
}

// The package's presence test of the version's default folder (blocking).
bool presentInDefaultFolder(const TranscriptionService::State& state, AsrModelVersion version)
{
    return AsrModels::modelsExist(state.folderOf(version), version);
}

QCoro::Task<bool> presentOnDisk(StatePtr state, AsrModelVersion version)
{
    auto test = [state, version] { return presentInDefaultFolder(*state, version); };
    co_return co_await package(test);
}

// Waits for no download or load: a set some download is writing counts as missing.
QCoro::Task<bool> modelsExistIn(StatePtr state, AsrModelVersion version)
{
    const std::size_t v = slot(version);
    if (state->fetching[v] > 0)
        co_return false;
    const std::uint64_t begun = state->fetchesBegun[v];
    const bool present = co_await presentOnDisk(state, version);
    co_return present && state->fetchesBegun[v] == begun;
}

// Marks a version's download under way for as long as it lives (main thread).
class Fetching {
public:
    Fetching(StatePtr state, std::size_t v) : state_(std::move(state)), v_(v)
    {
        ++state_->fetching[v_];
        ++state_->fetchesBegun[v_];
    }
    ~Fetching() { --state_->fetching[v_]; }
    Fetching(const Fetching&) = delete;
    Fetching& operator=(const Fetching&) = delete;

private:
    StatePtr state_;
    std::size_t v_;
};

QCoro::Task<void> fetchVersion(StatePtr state, AsrModelVersion version, std::stop_token token)
{
    const std::size_t v = slot(version);
    auto ticket = co_await state->writers[v].takeTicket(token);
    // A whole set stays as it is and nothing is fetched.
    if (co_await presentOnDisk(state, version))
        co_return;
    platform::checkCancellation(token);
    const Fetching mark(state, v);
    auto fetch = [folder = state->folderOf(version), version, token] {
        AsrModels::download(folder, false, version, token);
    };
    co_await package(std::move(fetch));
}

QCoro::Task<void> loadFrom(StatePtr state, std::string modelID, std::stop_token token)
{
    const AsrModelVersion version = TranscriptionService::version(modelID);
    auto ticket = co_await state->writers[slot(version)].takeTicket(token);
    auto load = [target = state->folderOf(version), version, token, arrays = state->arrays] {
        const auto folder = AsrModels::download(target, false, version, token);
        const auto models = AsrModels::load(folder, std::nullopt, version, token);
        auto manager = std::make_shared<murmurik::AsrManager>(arrays, murmurik::ASRConfig::defaultConfig());
        manager->initialize(models);
        return manager;
    };
    auto manager = co_await package(load);
    // A recognizer loaded before is dropped here; a transcription still using it holds its own reference.
    state->asrManager = std::move(manager);
    state->currentModelID = std::move(modelID);
}

QCoro::Task<void> ensureLoadedIn(StatePtr state, std::string modelID)
{
    auto isLoaded = [state] { return state->asrManager != nullptr; };
    auto load = [state, modelID](std::stop_token token) -> QCoro::Task<void> {
        co_await loadFrom(state, modelID, token);
    };
    co_await state->modelLoad.ensure(state->currentModelID, modelID, isLoaded, load);
}

QCoro::Task<TranscriptionResult> transcribeIn(StatePtr state, std::filesystem::path url, std::string modelID,
                                              std::stop_token token)
{
    platform::checkCancellation(token);
    // Released exactly once, however this ends.
    auto ticket = co_await state->turnstile.takeTicket(token);
    platform::checkCancellation(token);
    const AsrModelVersion version = TranscriptionService::version(modelID);
    if (!state->modelLoad.isLoading() && state->currentModelID == modelID && state->asrManager) {
        // Loaded: the presence test and the recognition share one trip to a worker, which is most of what the
        // service adds to a short take.
        const std::size_t v = slot(version);
        if (state->fetching[v] > 0)
            throw TranscriptionError::modelNotInstalled(modelID);
        const std::uint64_t begun = state->fetchesBegun[v];
        const auto manager = state->asrManager;
        auto recognise = [state, manager, url, version, token]() -> std::optional<murmurik::ASRResult> {
            if (!presentInDefaultFolder(*state, version))
                return std::nullopt;
            platform::checkCancellation(token);
            return manager->transcribe(url, murmurik::AudioSource::microphone);
        };
        std::optional<murmurik::ASRResult> asr;
        std::exception_ptr failure;
        try {
            asr = co_await package(recognise);
        } catch (...) {
            failure = std::current_exception();
        }
        // A download that began meanwhile may have found the set half written: as missing, whatever came of it.
        if (state->fetchesBegun[v] != begun || (!failure && !asr))
            throw TranscriptionError::modelNotInstalled(modelID);
        if (failure)
            std::rethrow_exception(failure);
        platform::checkCancellation(token);
        co_return TranscriptionService::resultFrom(*asr);
    }
    const bool present = co_await modelsExistIn(state, version);
    if (!present)
        throw TranscriptionError::modelNotInstalled(modelID);
    co_await ensureLoadedIn(state, modelID);
    platform::checkCancellation(token);
    const auto manager = state->asrManager;
    if (!manager)
        throw TranscriptionError::modelNotInstalled(modelID);
    auto recognise = [manager, url] { return manager->transcribe(url, murmurik::AudioSource::microphone); };
    const auto asr = co_await package(recognise);
    platform::checkCancellation(token);
    co_return TranscriptionService::resultFrom(asr);
}

QCoro::Task<void> unloadIn(StatePtr state, std::stop_token token)
{
    platform::EngineTurnstile::Ticket ticket;
    try {
        ticket = co_await state->turnstile.takeTicket(token);
    } catch (const platform::CancellationError&) {
        co_return;
    }
    if (state->asrManager)
        state->asrManager->cleanup();
    // A load in progress is not stopped: it still installs its recognizer when it ends.
    state->asrManager.reset();
    state->currentModelID.reset();
    state->modelLoad.forget();
}

} // namespace

TranscriptionService::TranscriptionService(platform::Clock& clock, platform::Library library,
                                           platform::TaskScope* scope)
    : state_(std::make_shared<State>(std::move(library), scope)), clock_(clock)
{
}

TranscriptionService::~TranscriptionService() = default;

AsrModelVersion TranscriptionService::version(std::string_view modelID)
{
    return modelID.find("v2") != std::string_view::npos ? AsrModelVersion::v2 : AsrModelVersion::v3;
}

QCoro::Task<TranscriptionResult> TranscriptionService::transcribe(std::filesystem::path url, std::string modelID,
                                                                  std::stop_token token)
{
    return transcribeIn(state_, std::move(url), std::move(modelID), std::move(token));
}

QCoro::Task<void> TranscriptionService::unload(std::stop_token token)
{
    return unloadIn(state_, std::move(token));
}

QCoro::Task<void> TranscriptionService::loadModels(AsrModelVersion version, std::stop_token token)
{
    return fetchVersion(state_, version, std::move(token));
}

QCoro::Task<void> TranscriptionService::prewarm(std::string modelID)
{
    return [](StatePtr state, std::string id) -> QCoro::Task<void> {
        const bool present = co_await modelsExistIn(state, version(id));
        if (!present)
            co_return;
        try {
            co_await ensureLoadedIn(state, id);
        } catch (...) {
            // The next take tries again.
        }
    }(state_, std::move(modelID));
}

QCoro::Task<void> TranscriptionService::ensureLoaded(std::string modelID)
{
    return ensureLoadedIn(state_, std::move(modelID));
}

QCoro::Task<void> TranscriptionService::loadModelsFrom(std::string modelID, std::stop_token token)
{
    return loadFrom(state_, std::move(modelID), std::move(token));
}

QCoro::Task<bool> TranscriptionService::modelsExist(AsrModelVersion version)
{
    return modelsExistIn(state_, version);
}

std::optional<std::string> TranscriptionService::currentModelID() const
{
    return state_->currentModelID;
}
std::shared_ptr<murmurik::AsrManager> TranscriptionService::asrManager() const
{
    return state_->asrManager;
}
bool TranscriptionService::isLoading() const
{
    return state_->modelLoad.isLoading();
}

} // namespace parlane

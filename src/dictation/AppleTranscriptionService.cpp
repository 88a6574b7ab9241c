/*
 * Runs an audio file through the speech backend on a worker thread. transcribe checks that the
 * backend is available, then hands transcribeNow to platform::onWorker. transcribeNow opens the
 * file, plans a locale from the preferred, supported and installed lists, makes that locale's
 * transcriber, installs its assets when needed, and reads the analyzer's pieces into one
 * TranscriptionResult. Speech errors from the analyzer pass through mapSpeechError, so
 * missing-language errors come out as appleSpeechModelMissing for the chosen locale. The stop
 * token is checked between blocking steps, and while results are read it cancels the analyzer
 * itself.
 */
#include "dictation/AppleTranscriptionService.h"

#include "dictation/AppleSpeechLocale.h"
#include "dictation/TranscriptionError.h"
#include "platform/async/CancellationError.h"
#include "platform/async/Worker.h"
#include "platform/audio/AudioFile.h"
#include "platform/log/TaggedLine.h"
#include "platform/speech/SpeechTranscriber.h"

namespace parlane {

using platform::Locale;

namespace {

constexpr std::string_view kTag = "AppleTranscriptionService";

// Runs a backend call, mapping its Speech errors for the locale.
template <typename F>
auto mapped(const Locale& locale, F&& call) -> decltype(call())
{
    // The catch never falls through, because mapSpeechError is [[noreturn]] and rethrows. Every
    // path either returns call()'s value or throws.
    try {
        return call();
    } catch (const platform::SpeechError&) {
        mapSpeechError(std::current_exception(), locale);
    }
}

TranscriptionResult transcribeNow(const std::shared_ptr<platform::SpeechTranscriber>& backend,
                                  const std::filesystem::path& url, std::stop_token token)
{
    // Opened first, so an unreadable file fails with its own error.
    const auto file = platform::AudioFile::openForReading(url);
    const auto preferred = preferredSpeechLocales();
    const auto supported = backend->supportedLocales();
    const auto installed = backend->installedLocales();
    const auto plan = planSpeechLocale(preferred, supported, installed);
    const Locale& locale = plan.locale;
    platform::printTaggedLine(kTag, "Using locale: " + locale.identifier() + " (" + plan.description() + ")");

    // A null transcriber for the planned locale gives the same error that transcribe throws when
    // the whole backend is unavailable.
    const auto transcriber = backend->makeTranscriber(locale);
    if (!transcriber)
        throw TranscriptionError::providerUnavailable();
    // Checked on both sides of the asset install, which may download. A stop before it skips the
    // download, and a stop after it skips making the analyzer.
    platform::checkCancellation(token);
    installSpeechAssets(*backend, *transcriber, locale, token);
    platform::checkCancellation(token);

    const auto analyzer = mapped(locale, [&] { return backend->makeAnalyzer(url.string(), *transcriber); });
    // A stop while the results are read ends the analysis, which ends the results.
    std::stop_callback cancel(token, [analyzer] { analyzer->cancelAndFinishNow(); });
    TranscriptionResult result;
    result.confidence = 1.0f;
    result.locale = locale.identifier();
    for (;;) {
        const auto piece = mapped(locale, [&] { return analyzer->next(); });
        if (!piece)
            break;
        platform::checkCancellation(token);
        // The space goes before every piece but the first, judged by whether a timing is already
        // recorded, so the pieces "hello" and "world" give "hello world".
        if (!result.wordTimings.empty())
            result.text += " ";
        result.text += piece->text;
        // Each piece's end is its start plus its duration; for example, start 1.2 and duration 0.3
        // end at 1.5.
        result.wordTimings.push_back({piece->text, piece->start, piece->start + piece->duration});
    }
    // After a stop, the analyzer ends its results and the loop breaks, so this check is what turns
    // that stop into a CancellationError instead of a partial result.
    platform::checkCancellation(token);
    return result;
}

} // namespace

AppleTranscriptionService::AppleTranscriptionService(std::shared_ptr<platform::SpeechTranscriber> backend)
    : backend_(std::move(backend))
{
}

QCoro::Task<TranscriptionResult> AppleTranscriptionService::transcribe(std::filesystem::path url, std::stop_token token)
{
    const auto backend = backend_;
    if (!backend->isAvailable())
        throw TranscriptionError::providerUnavailable();
    // The path and the token are captured by value because the lambda runs on another thread after
    // this coroutine suspends.
    auto run = [backend, url = std::move(url), token] { return transcribeNow(backend, url, token); };
    co_return co_await platform::onWorker(std::move(run));
}

void installSpeechAssets(platform::SpeechTranscriber& backend, platform::LocaleTranscriber& transcriber,
                         const Locale& locale, std::stop_token token)
{
    // A transcriber that already lists compatible audio formats needs nothing installed.
    if (!transcriber.availableCompatibleAudioFormats().empty())
        return;
    try {
        if (const auto request = backend.assetInstallationRequest(transcriber))
            request->downloadAndInstall(token);
    } catch (const platform::CancellationError&) {
        // Cancellation is rethrown as itself before the general handler can turn it into a
        // missing-model error.
        throw platform::CancellationError();
    } catch (const std::exception& error) {
        platform::printTaggedLine(kTag, "Could not install " + locale.identifier() + ": " + error.what());
        throw TranscriptionError::appleSpeechModelMissing(locale.identifier());
    }
    // Checked again after the install, because a request that finished without making formats
    // available still leaves the model missing.
    if (transcriber.availableCompatibleAudioFormats().empty())
        throw TranscriptionError::appleSpeechModelMissing(locale.identifier());
}

void mapSpeechError(std::exception_ptr error, const Locale& locale)
{
    try {
        // Rethrown to inspect it by type. Anything that is not a SpeechError leaves unchanged, and
        // so does a SpeechError that is not a missing-language error, through the bare throw.
        std::rethrow_exception(error);
    } catch (const platform::SpeechError& speech) {
        if (platform::isMissingLanguageError(speech))
            throw TranscriptionError::appleSpeechModelMissing(locale.identifier());
        throw;
    }
}

} // namespace parlane

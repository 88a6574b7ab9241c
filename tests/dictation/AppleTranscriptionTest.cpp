/*
 * Tests AppleTranscriptionService against a scripted speech transcriber. The tests cover choosing
 * a locale, joining results, installing assets, mapping errors, cancelling, a system with no
 * transcriber, and routing through LiveTranscriber. The fixture builds the scripted backend with
 * en_US and de_DE supported but only en_US installed. It writes one second of 16 kHz mono audio to
 * take.wav and pins the locale environment variables to en_US. It also captures the log. run()
 * starts a transcription, waits for it to end within the waitUntil limit, and returns its result
 * or lets its error escape.
 */
#include "catalog/ModelRegistry.h"
#include "dictation/AppleSpeechLocale.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TranscriptionError.h"
#include "dictation/TranscriptionService.h"
#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/audio/AudioFile.h"
#include "platform/log/LogCapture.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

using namespace parlane;
using platform::Locale;
using platform::ScriptedSpeechTranscriber;
using Plan = AppleSpeechLocale::Plan;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// Keeps the identifiers' order, since planSpeechLocale reads preferred and supported lists in
// order.
std::vector<Locale> locales(std::initializer_list<const char*> identifiers)
{
    std::vector<Locale> out;
    for (const char* identifier : identifiers)
        out.push_back(Locale::fromIdentifier(identifier));
    return out;
}

class AppleTranscription : public ::testing::Test {
protected:
    AppleTranscription()
    {
        backend->supported = locales({"en_US", "de_DE"});
        backend->installed = locales({"en_US"});
        // Each scripted result is a word, a start and a length, so "b" at 1 for 1 gives the timing
        // {"b", 1, 2} checked below.
        backend->results = {{"a", 0, 1}, {"b", 1, 1}};
        // 16000 frames at 16000 Hz make one second; the frame length is set so the buffer counts
        // all of them when written.
        auto buffer = *platform::PcmBuffer::make(platform::AudioFormat::floatMono(16000), 16000);
        buffer.setFrameLength(16000);
        auto file = platform::AudioFile::createForWriting(take, {});
        file.write(buffer);
    }
    // A default stop token can never be stopped, so plain calls run to the end.
    TranscriptionResult run(std::stop_token token = {})
    {
        Started transcribed(service.transcribe(take, token));
        EXPECT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the system transcription"));
        return transcribed.get();
    }

    // `backend` is declared before `service`, and `dir` before `take`, because each later member
    // is built from the earlier one.
    std::shared_ptr<ScriptedSpeechTranscriber> backend = std::make_shared<ScriptedSpeechTranscriber>();
    parlane::testing::TempDir dir;
    std::filesystem::path take = dir / "take.wav";
    AppleTranscriptionService service{backend};
    // LANGUAGE en_US with LC_ALL and LC_MESSAGES unset and LANG en_US.UTF-8 makes en_US the
    // preferred locale whatever the machine's own settings are.
    parlane::testing::ScopedEnv language{"LANGUAGE", "en_US"};
    parlane::testing::ScopedEnv all{"LC_ALL", nullptr};
    parlane::testing::ScopedEnv messages{"LC_MESSAGES", nullptr};
    parlane::testing::ScopedEnv lang{"LANG", "en_US.UTF-8"};
    platform::LogCapture log;
};

} // namespace

TEST(SpeechLocalePlan, ChoosesByLanguageThenFallsBackToEnglish)
{
    struct Case {
        const char* what;
        std::vector<Locale> preferred, supported, installed;
        Plan expected;
    };
    // An exact match comes first. A language match takes the first installed variant, or else the
    // first supported one. Next comes English, again installed first. Then comes the first
    // supported locale of any kind, and en_US when nothing is supported at all. "C" and "" match
    // no language.
    const Case cases[] = {
        {"exact match, nothing installed",
         locales({"de-DE", "en-US"}),
         locales({"en_US", "de_DE"}),
         {},
         Plan::needsInstall(Locale::fromIdentifier("de_DE"))},
        {"language match, first installed variant", locales({"de-AT"}), locales({"de_DE", "de_CH"}), locales({"de_CH"}),
         Plan::ready(Locale::fromIdentifier("de_CH"))},
        {"language match, nothing installed",
         locales({"de-AT"}),
         locales({"de_DE", "de_CH"}),
         {},
         Plan::needsInstall(Locale::fromIdentifier("de_DE"))},
        {"installed English variant", locales({"fr"}), locales({"en_US", "en_GB"}), locales({"en_GB"}),
         Plan::ready(Locale::fromIdentifier("en_GB"))},
        {"English, nothing installed",
         locales({"fr"}),
         locales({"en_US", "en_GB"}),
         {},
         Plan::needsInstall(Locale::fromIdentifier("en_US"))},
        {"no English supported",
         locales({"fr"}),
         locales({"ja_JP", "ko_KR"}),
         {},
         Plan::needsInstall(Locale::fromIdentifier("ja_JP"))},
        {"nothing supported", locales({"fr"}), {}, {}, Plan::needsInstall(Locale::fromIdentifier("en_US"))},
        {"a locale naming no language matches nothing",
         locales({"C", ""}),
         locales({"ja_JP"}),
         {},
         Plan::needsInstall(Locale::fromIdentifier("ja_JP"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planSpeechLocale(c.preferred, c.supported, c.installed), c.expected) << c.what;

    // The language comes from LANGUAGE ("en") and the region from LC_ALL ("de_GB"), which together
    // give en_GB.
    parlane::testing::ScopedEnv language("LANGUAGE", "en");
    parlane::testing::ScopedEnv all("LC_ALL", "de_GB.UTF-8");
    EXPECT_EQ(preferredSpeechLocales().front(), Locale::fromIdentifier("en_GB")) << "en in region GB is en-GB";
    EXPECT_EQ(Plan::ready(Locale::fromIdentifier("en_US")).description(), "ready(en_US)");
}

TEST_F(AppleTranscription, JoinsTheResultsWithOneSpace)
{
    const auto result = run();
    EXPECT_EQ(result.text, "a b");
    // Confidence is 1.0 whether results came or, as below, none did.
    EXPECT_FLOAT_EQ(result.confidence, 1.0f);
    ASSERT_EQ(result.wordTimings.size(), 2u);
    EXPECT_EQ(result.wordTimings[1], (WordTiming{"b", 1, 2}));
    EXPECT_EQ(result.locale, "en_US");
    // Each run logs a single line that gives the chosen locale and its plan.
    EXPECT_EQ(log.standardOutputLines(),
              std::vector<std::string>{"[AppleTranscriptionService] Using locale: en_US (ready(en_US))"});

    backend->results = {};
    const auto silent = run();
    EXPECT_EQ(silent.text, "");
    EXPECT_TRUE(silent.wordTimings.empty());
    EXPECT_FLOAT_EQ(silent.confidence, 1.0f);
}

TEST_F(AppleTranscription, InstallsMissingAssetsOrSaysTheyAreMissing)
{
    // German is preferred and supported but not installed, so the service asks for one install and
    // then uses de_DE.
    parlane::testing::ScopedEnv german("LANGUAGE", "de_DE");
    EXPECT_EQ(run().locale, "de_DE") << "installed on demand";
    EXPECT_EQ(backend->installRequests(), 1);

    // de_DE is made uninstalled again so the next run has to install it; a failed install becomes
    // appleSpeechModelMissing for that locale, and the failure's message is logged.
    backend->installed = locales({"en_US"});
    backend->install = ScriptedSpeechTranscriber::Install::fails;
    log.clear();
    try {
        run();
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error, TranscriptionError::appleSpeechModelMissing("de_DE"));
    }
    EXPECT_EQ(log.standardOutputLines().back(),
              "[AppleTranscriptionService] Could not install de_DE: The asset download failed.");

    // An install that reports success but installs nothing still fails, and nothing about it is
    // logged.
    backend->install = ScriptedSpeechTranscriber::Install::installsNothing;
    log.clear();
    EXPECT_THROW(run(), TranscriptionError);
    EXPECT_EQ(log.standardOutputLines().size(), 1u) << "only the locale line: nothing printed for the install";

    // A cancelled install comes through as a CancellationError, not as a TranscriptionError.
    backend->install = ScriptedSpeechTranscriber::Install::cancels;
    EXPECT_THROW(run(), platform::CancellationError);
}

// Analyzer errors with codes 4 and 5 become appleSpeechModelMissing for the chosen locale, also
// when raised while reading, and any other code is thrown on unchanged.
TEST_F(AppleTranscription, SpeechErrorsFourAndFiveMeanMissingAssets)
{
    backend->analyzerError = platform::SpeechError("SFSpeechErrorDomain", 5, "no assets");
    EXPECT_THROW(run(), TranscriptionError);
    backend->analyzerError = platform::SpeechError("SFSpeechErrorDomain", 1, "something else");
    try {
        run();
        FAIL() << "no error";
    } catch (const platform::SpeechError& error) {
        EXPECT_EQ(error.code(), 1) << "thrown unchanged";
    }
    backend->analyzerError = platform::SpeechError("SFSpeechErrorDomain", 4, "no assets");
    backend->errorWhileReading = true;
    try {
        run();
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error, TranscriptionError::appleSpeechModelMissing("en_US"));
    }
}

TEST_F(AppleTranscription, ACancelWhileReadingEndsTheAnalysisOnce)
{
    backend->holdResults = true;
    std::stop_source stop;
    // The fixture's stop token is handed to transcribe; the token spawn passes in is ignored.
    auto running = platform::spawn([&, token = stop.get_token()](std::stop_token) {
        return service.transcribe(take, token);
    });
    ASSERT_TRUE(backend->waitUntilReading());
    stop.request_stop();
    Started cancelled(running.value());
    ASSERT_TRUE(waitUntil([&] { return cancelled.ended(); }, "the cancelled transcription to end"));
    EXPECT_THROW(cancelled.get(), platform::CancellationError);
    // One stop must reach the backend's cancel exactly once.
    EXPECT_EQ(backend->cancelCalls(), 1);
}

TEST_F(AppleTranscription, WithoutATranscriberTheProviderIsUnavailable)
{
    // This system's own backend.
    const auto onLinux = platform::SpeechTranscriber::makeSystem();
    // This platform's system backend makes transcription fail as providerUnavailable, and its
    // locale plan needs an install.
    AppleTranscriptionService linuxService(onLinux);
    try {
        Started transcribed(linuxService.transcribe(take));
        EXPECT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the system transcription"));
        transcribed.get();
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error, TranscriptionError::providerUnavailable());
    }
    Started plan(AppleSpeechLocale::currentPlan(onLinux));
    ASSERT_TRUE(waitUntil([&] { return plan.ended(); }, "the locale plan"));
    EXPECT_EQ(plan.get().kind, Plan::Kind::needsInstall);
}

TEST_F(AppleTranscription, LiveTranscriberRoutesToTheChosenService)
{
    parlane::testing::TempDir library;
    platform::SystemClock clock;
    TranscriptionService parakeet(clock, platform::Library{library.path()});
    AppleTranscriptionService appleSpeech(backend);
    parlane::testing::TempDir catalogue;
    SystemEngines systemEngines;
    systemEngines.transcriber = backend;
    ModelRegistry registry{{catalogue / "Library", catalogue / "Application Support", catalogue / "resources"},
                           systemEngines};
    LiveTranscriber transcriber(parakeet, appleSpeech, registry);
    // With true the request goes to the system speech service and gets the scripted "a b".
    Started transcribed(transcriber.transcribe(take, true, ""));
    ASSERT_TRUE(waitUntil([&] { return transcribed.ended(); }, "the live transcription"));
    EXPECT_EQ(transcribed.get().text, "a b");
    LiveTranscriber& local = transcriber;
    try {
        // With false and an ID the request goes to the local service, whose empty library has no
        // such model.
        Started missing(local.transcribe(take, false, "parakeet-missing"));
        ASSERT_TRUE(waitUntil([&] { return missing.ended(); }, "the local transcription to fail"));
        missing.get();
        FAIL() << "no error";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error, TranscriptionError::modelNotInstalled("parakeet-missing"));
    }
    Started plan(AppleSpeechLocale::currentPlan(backend));
    ASSERT_TRUE(waitUntil([&] { return plan.ended(); }, "the locale plan"));
    EXPECT_EQ(plan.get(), Plan::ready(Locale::fromIdentifier("en_US")));
}

/*
 * Checks that a StreamingAsrSession keeps one stream per audio source over a model set it loads
 * once for all of them, logs each step, and cancels and drops its streams on cleanup. A synthetic
 * Parakeet set is written to the library's default v3 cache directory so that the default loader
 * finds models. Steps are checked by counting captured log records with a given prefix. The second
 * test shows that loader failures, and a set without models, reach the caller as exceptions and
 * leave no stream behind.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/StreamingAsrError.h"
#include "speech/recognizer/StreamingAsrSession.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace murmurik;

namespace {

} // namespace

TEST(StreamingAsrSession, StreamsShareOneLoadedModelSet)
{
    parlane::testing::TempDir library;
    const parlane::platform::Library folders{library.path()};
    parlane::testing::SyntheticParakeetSet set;
    // The default loader built from `folders` reads this same directory, so the session below
    // loads these synthetic files.
    parlane::testing::SyntheticParakeetSet::write(AsrModels::defaultCacheDirectory(folders, AsrModelVersion::v3));
    AppLogCapture capture;

    StreamingAsrSession session(StreamingAsrManager::defaultModelSetLoader(folders));
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    const auto microphone = session.createStream(AudioSource::microphone);
    // A second request for the same source returns the existing stream even with another config,
    // and the next check shows the first config was kept.
    EXPECT_EQ(session.createStream(AudioSource::microphone, StreamingAsrConfig::lowLatency()), microphone);
    EXPECT_EQ(capture.withPrefix("Stream already exists for source: microphone. Returning existing stream.").size(),
              1u);
    EXPECT_EQ(microphone->config(), StreamingAsrConfig::defaultConfig());
    const auto system = session.createStream(AudioSource::system);
    EXPECT_EQ(system->source(), AudioSource::system);
    // Two streams were created but the models were loaded once, and initialize() afterwards only
    // logs that it skips.
    EXPECT_EQ(capture.withPrefix("Loading ASR models for session...").size(), 1u);
    EXPECT_EQ(capture.withPrefix("Creating new stream for source: system").size(), 1u);
    session.initialize();
    EXPECT_EQ(capture.withPrefix("Models already loaded, skipping initialization").size(), 1u);

    auto updates = system->transcriptionUpdates();
    session.cleanup();
    // Cleanup cancels each stream, so a sequence taken before it ends instead of waiting for more
    // updates.
    EXPECT_FALSE(updates.next()); // cancelled
    const auto lines = capture.records();
    std::vector<std::string> tail;
    for (const auto& record : lines)
        if (record.category == "StreamingSession")
            tail.push_back(record.message);
    // Only the last four StreamingSession records are compared, because stream creation earlier in
    // the test logs under the same category.
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"Cleaning up StreamingAsrSession...", "Cancelled stream for source: microphone",
                                        "Cancelled stream for source: system",
                                        "StreamingAsrSession cleanup complete"}));
    EXPECT_TRUE(session.activeStreams().empty());

    session.createStream(AudioSource::microphone);
    // After cleanup the loaded set is gone, so the next stream loads the models again and the
    // count becomes 2.
    EXPECT_EQ(capture.withPrefix("Loading ASR models for session...").size(), 2u);
    session.removeStream(AudioSource::microphone);
    // Removing a source that has no stream logs nothing, so the removal message appears only once.
    session.removeStream(AudioSource::microphone);
    EXPECT_EQ(capture.withPrefix("Removed stream for source: microphone").size(), 1u);
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);

    // A manager started on its own fetches and loads the set itself.
    auto own = std::make_shared<StreamingAsrManager>(StreamingAsrConfig::defaultConfig(),
                                                     StreamingAsrManager::defaultModelSetLoader(folders));
    own->start(AudioSource::system);
    EXPECT_EQ(capture.withPrefix("Starting streaming ASR engine for source: system...").size(), 1u);
    // The count covers every engine started in this test, including those the session started, not
    // only this manager's.
    EXPECT_EQ(capture.withPrefix("Streaming ASR engine started successfully").size(), 4u);
}

TEST(StreamingAsrSession, FailuresReachTheCaller)
{
    int loads = 0;
    StreamingAsrSession failing([&]() -> AsrModels {
        ++loads;
        throw std::runtime_error("no models here");
    });
    // A failed load is not remembered: each createStream calls the loader again, as the count of 2
    // below shows.
    EXPECT_THROW(failing.createStream(AudioSource::microphone), std::runtime_error);
    EXPECT_THROW(failing.createStream(AudioSource::microphone), std::runtime_error);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(failing.activeStreams().empty());

    // A set without models: the stream cannot start and is not kept.
    StreamingAsrSession empty([] { return AsrModels{}; });
    EXPECT_THROW(empty.createStream(AudioSource::system), ASRError);
    EXPECT_TRUE(empty.activeStreams().empty());
}

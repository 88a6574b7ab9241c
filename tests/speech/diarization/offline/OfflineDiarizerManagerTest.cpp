/*
 * Runs the offline diarizer manager end to end on synthetic Core ML models and sine-tone timelines
 * whose voice turns are known, then checks each resulting segment against those turns. The fixture
 * writes a synthetic model set into the local repository folder and prepares a manager. A
 * SyntheticOfflineSet built with options before the manager is prepared and run makes those models
 * behave as the options say, for example failing on a chosen call. Other tests cover removal of
 * converted-sample files under TMPDIR, skipping, forcing and falling back during preparation,
 * warm-up and stage failures, and embedding export. The last test repeats a run in a child process
 * under a thread limit.
 */
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/recognizer/StreamingAudioError.h"

#include "recognizer/AudioFixtures.h"
#include "recognizer/HubTestFixture.h"

#include "support/ChildTest.h"
#include "support/ErrorText.h"
#include "support/ThreadLimit.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"
#include "support/speech/diarization/SyntheticVoices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iostream>

namespace murmurik::testing {
namespace {

using parlane::testing::errorText;
using parlane::testing::SyntheticOfflineSet;
using parlane::testing::SyntheticVoices;
using parlane::testing::Voice;
namespace fs = std::filesystem;

// Builds `count` back-to-back turns of `length` seconds each, cycling through `order`. For
// example, {A, B} with count 3 gives A 0–5 s, B 5–10 s and A 10–15 s. `order` must hold at least
// one voice, because the index is taken modulo its size.
std::vector<SyntheticVoices::Turn> turns(std::initializer_list<Voice> order, int count, double length = 5.0)
{
    std::vector<SyntheticVoices::Turn> result;
    // Copied into a vector because std::initializer_list has no subscript operator.
    const std::vector<Voice> voices(order);
    for (int t = 0; t < count; ++t)
        result.push_back({voices[static_cast<std::size_t>(t) % voices.size()], length * t, length * (t + 1)});
    return result;
}

// The converted-sample files left in a temporary folder.
int streamingFiles(const fs::path& folder)
{
    int count = 0;
    // Walks the whole tree, including subfolders, so a leftover file is counted wherever the
    // conversion put it.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().starts_with("murmurik-streaming-") ? 1 : 0;
    return count;
}

// Builds on HubTest, which provides `local`, `logs`, `logged`, `remoteRepo`, `rootListings` and
// the served hub used below.
class OfflineDiarizerManagerTest : public HubTest {
protected:
    // The repository folder inside the local models directory that both preparation and the PLDA
    // lookup read from.
    fs::path repoFolder() const { return local / "speaker-diarization-coreml"; }

    // The stand-ins loaded from their model folders (psi all ones), prepared and warmed.
    OfflineDiarizerManager prepared(OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig())
    {
        // Writes the files before the manager is constructed, so the first preparation finds a
        // complete local set.
        SyntheticOfflineSet::write(repoFolder());
        OfflineDiarizerManager manager(local.path(), std::move(config));
        manager.prepareModels(local.path());
        // The manager is returned by value, so each test gets one that is already loaded and
        // warmed.
        return manager;
    }

    // Each segment's speaker and whether its ends lie within `tolerance` of the turns'.
    void expectTurns(const DiarizationResult& result, const std::vector<SyntheticVoices::Turn>& expected,
                     const std::vector<std::string>& ids, double tolerance)
    {
        // ASSERT returns only from this helper, not from the calling test. It still keeps the loop
        // from indexing past `segments` when the counts differ.
        ASSERT_EQ(result.segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& segment = result.segments[i];
            // `ids` is indexed by the Voice value, so it needs an entry for every voice in
            // `expected`. Speakers are named in order of first appearance, so A maps to "S1" when
            // A speaks first.
            EXPECT_EQ(segment.speakerId(), ids[static_cast<std::size_t>(expected[i].voice)]) << i;
            EXPECT_NEAR(segment.startTimeSeconds(), expected[i].start, tolerance) << i;
            EXPECT_NEAR(segment.endTimeSeconds(), expected[i].end, tolerance) << i;
        }
    }

    // A default set that lives for every test. Its `loads()` record shows which models were
    // loaded, as checked at the end of StageFailuresEndTheRun.
    SyntheticOfflineSet set;
};

TEST_F(OfflineDiarizerManagerTest, AlternatingVoicesBecomeSpeakersInOrderOfAppearance)
{
    auto manager = prepared();
    const auto twoVoices = turns({Voice::A, Voice::B}, 8);
    // Eight 5 s turns fill the 40 s timeline exactly.
    const auto result = manager.process(SyntheticVoices::timeline(twoVoices, 40));
    expectTurns(result, twoVoices, {"S1", "S2", "S3"}, 0.2);
    ASSERT_TRUE(result.speakerDatabase);
    // The database holds one entry per distinct voice found, so two voices give two entries even
    // though eight turns were spoken.
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    ASSERT_TRUE(result.timings);
    const auto& timings = *result.timings;
    // Samples passed in memory involve no file decoding, so the loading time stays exactly zero.
    EXPECT_EQ(timings.audioLoadingSeconds(), 0.0);
    EXPECT_GT(timings.segmentationSeconds(), 0.0);
    EXPECT_GT(timings.embeddingExtractionSeconds(), 0.0);
    EXPECT_GT(timings.speakerClusteringSeconds(), 0.0);
    EXPECT_GE(timings.postProcessingSeconds(), 0.0);
    // The compilation time is copied from the loaded models, not measured again for this run, and
    // the total includes it.
    EXPECT_EQ(timings.modelCompilationSeconds(), manager.models()->compilationDuration);
    EXPECT_GE(timings.totalProcessingSeconds(), timings.modelCompilationSeconds());

    // Nine turns cycling A, B, C fill 45 s, and the third voice becomes "S3".
    const auto threeVoices = turns({Voice::A, Voice::B, Voice::C}, 9);
    expectTurns(manager.process(SyntheticVoices::timeline(threeVoices, 45)), threeVoices, {"S1", "S2", "S3"}, 0.2);

    // Clearing the logs first lets the counts below see only this silent run.
    logs.clear();
    // 20 s of zeros at 16 kHz. Segmentation still runs and logs once, and extraction logs 0
    // vectors before the run fails with the no-speech error.
    EXPECT_EQ(errorText([&] { manager.process(std::vector<float>(16000 * 20, 0.0f)); }), "No speech detected in audio");
    EXPECT_EQ(logs.withPrefix("Segmentation completed in ").size(), 1u);
    EXPECT_EQ(logs.withPrefix("Embedding extraction produced 0 vectors in ").size(), 1u);
}

TEST_F(OfflineDiarizerManagerTest, AFileIsConvertedAndItsSamplesRemoved)
{
    auto manager = prepared();
    parlane::testing::TempDir temporary;
    // Points TMPDIR at a folder of the test's own, so converted-sample files can be counted there.
    parlane::testing::ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    const auto spoken = turns({Voice::A, Voice::B}, 6);
    // The same voices at 48 kHz in stereo.
    const auto buffer = makeBuffer(48000, 2, 48000 * 30, [&](uint32_t, uint32_t frame) {
        const double t = frame / 48000.0;
        // t / 5.0 selects the 5 s turn. The last frame lies just below 30 s, so the index stays
        // within the six turns.
        const auto& turn = spoken[static_cast<std::size_t>(t / 5.0)];
        return SyntheticVoices::amplitude *
            static_cast<float>(
                   std::sin(2 * M_PI * SyntheticVoices::frequencies[static_cast<std::size_t>(turn.voice)] * t));
    });
    parlane::testing::TempDir files;
    writeFile(files / "voices.wav", buffer);
    const auto result = manager.process(files / "voices.wav");
    expectTurns(result, spoken, {"S1", "S2", "S3"}, 0.2);
    // A file path goes through decoding, so the loading time is now above zero.
    EXPECT_GT(result.timings->audioLoadingSeconds(), 0.0);
    EXPECT_EQ(streamingFiles(temporary.path()), 0);

    // A file holding text instead of audio fails in the streaming decoder. That error passes
    // through unwrapped, and still no sample file is left behind.
    std::ofstream(files / "broken.wav") << "not audio";
    EXPECT_THROW(manager.process(files / "broken.wav"), StreamingAudioError);
    EXPECT_EQ(streamingFiles(temporary.path()), 0);
}

TEST_F(OfflineDiarizerManagerTest, AFailingRunStillRemovesItsSamples)
{
    // Calls 1 and 2 are the warm-ups of the preparation and of the run.
    SyntheticOfflineSet failing({.segmentation = {.failOnCall = 3, .keepInputs = false}});
    SyntheticOfflineSet::write(repoFolder());
    // Constructed without a config, so the default one is used.
    OfflineDiarizerManager manager(local.path());
    manager.prepareModels(local.path()); // the warm-up is call 1
    parlane::testing::TempDir temporary;
    parlane::testing::ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    parlane::testing::TempDir files;
    // 12 s of a constant 0.1 at 16 kHz in mono, written as a WAV file so the run converts it into
    // a temporary sample file first.
    writeFile(files / "voices.wav", makeBuffer(16000, 1, 16000 * 12, [](uint32_t, uint32_t) { return 0.1f; }));
    // The segmentation error reaches the caller unchanged, and the temporary samples are removed
    // on this failing path too.
    EXPECT_EQ(errorText([&] { manager.process(files / "voices.wav"); }), "Segmentation stand-in failed on purpose");
    EXPECT_EQ(streamingFiles(temporary.path()), 0);
}

TEST_F(OfflineDiarizerManagerTest, PreparationSkipsForcesAndFallsBack)
{
    // Only the hub holds the set, so the first preparation downloads it, which is one listing of
    // the repository root.
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer));
    OfflineDiarizerManager manager(local.path());
    manager.prepareModels(local.path());
    EXPECT_EQ(rootListings(), 1u);
    EXPECT_TRUE(logged("Offline diarizer models loaded from " + local.path().string()));
    // A second preparation with models already held loads nothing and lists nothing.
    manager.prepareModels(local.path());
    EXPECT_TRUE(logged("Offline diarizer models already prepared; skipping load"));
    EXPECT_EQ(rootListings(), 1u);

    // Forced: the repository folder goes and is fetched again.
    std::ofstream(repoFolder() / "marker") << "x";
    // The same directory spelled with a trailing "." and the force flag set: the local repository
    // folder is deleted, as the missing marker shows, and fetched again.
    manager.prepareModels(local.path() / ".", std::nullopt, true);
    EXPECT_FALSE(fs::exists(repoFolder() / "marker"));
    EXPECT_EQ(rootListings(), 2u);

    // Both loads failing: the second error, after its lines; the models held stay.
    fs::remove_all(remoteRepo(Repo::diarizer));
    // The hub set now lacks FBank's compiled data, so both the first load and the fallback
    // download fail.
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer), {.withoutCompiledData = "FBank.mlmodelc"});
    logs.clear();
    // The error shown is the fallback's, logged after the initial failure and the fallback notice.
    EXPECT_EQ(errorText([&] { manager.prepareModels(local.path(), std::nullopt, true); }),
              "Missing coremldata.bin in model: FBank.mlmodelc");
    EXPECT_EQ(logs.withPrefix("Initial offline diarizer model load failed: ").size(), 1u);
    EXPECT_TRUE(logged("Attempting fallback download and compilation"));
    EXPECT_EQ(logs.withPrefix("Fallback offline diarizer model load failed: ").size(), 1u);
    // A failed forced preparation keeps the models loaded earlier.
    EXPECT_TRUE(manager.models());
}

TEST_F(OfflineDiarizerManagerTest, AProcessBeforePreparationLoadsFromItsModelsDirectory)
{
    parlane::testing::TempDir library;
    SyntheticOfflineSet::write(remoteRepo(Repo::diarizer));
    // Points the manager at the default models directory inside a temporary Library, so nothing
    // outside the test's folders is touched.
    OfflineDiarizerManager manager(
        OfflineDiarizerModels::defaultModelsDirectory(parlane::platform::Library{library.path()}));
    const auto spoken = turns({Voice::A, Voice::B}, 4);
    // Calling process without preparing first loads the models itself. Here that is a download
    // into that directory.
    expectTurns(manager.process(SyntheticVoices::timeline(spoken, 20)), spoken, {"S1", "S2"}, 0.2);
    EXPECT_TRUE(fs::exists(library.path() / "Application Support/Murmurik/Models/speaker-diarization-coreml"));
}

TEST_F(OfflineDiarizerManagerTest, WarmUpFailuresAreSkipped)
{
    // The embedding model lacks its `weights` input, and segmentation fails on its first call,
    // which is the preparation's warm-up.
    SyntheticOfflineSet broken(
        {.embedding = {.weights = std::nullopt}, .segmentation = {.failOnCall = 1, .keepInputs = false}});
    SyntheticOfflineSet::write(repoFolder());
    OfflineDiarizerManager manager(local.path());
    // Preparation still succeeds, because each failed warm-up is logged as skipped, not thrown.
    manager.prepareModels(local.path());
    EXPECT_TRUE(manager.models());
    EXPECT_EQ(logs.withPrefix("Segmentation prewarm skipped: Segmentation stand-in failed on purpose").size(), 1u);
    EXPECT_EQ(logs.withPrefix("Embedding prewarm skipped: Processing failed: Embedding model missing `weights` "
                              "multiarray input")
                  .size(),
              1u);
    // A run cannot build its extractor either.
    EXPECT_EQ(errorText([&] {
                  // The missing `weights` input is only fatal once a run builds its embedding
                  // extractor.
                  manager.process(SyntheticVoices::timeline({{Voice::A, 0, 10}}, 10));
              }),
              "Processing failed: Embedding model missing `weights` multiarray input");
}

TEST_F(OfflineDiarizerManagerTest, StageFailuresEndTheRun)
{
    {
        // 70 s: 35 windows in two batches; the second throws (call 4, after two warm-ups and the first batch).
        SyntheticOfflineSet failing({.segmentation = {.failOnCall = 4, .keepInputs = false}});
        // Each block keeps its failing set alive only inside its braces, so one set's options do
        // not reach the next case.
        auto manager = prepared();
        EXPECT_EQ(errorText([&] { manager.process(SyntheticVoices::timeline(turns({Voice::A}, 14), 70)); }),
                  "Segmentation stand-in failed on purpose");
    }
    {
        // The preparation's warm-up makes two FBANK calls, the run's own warm-up one more; its first batch fails.
        SyntheticOfflineSet failing({.fbank = {.failOnBatch = 4}});
        auto manager = prepared();
        EXPECT_EQ(errorText([&] { manager.process(SyntheticVoices::timeline(turns({Voice::A}, 8), 40)); }),
                  "FBANK stand-in failed on purpose");
    }
    auto config = OfflineDiarizerConfig::defaultConfig();
    // A zero batch size is checked when a run starts.
    config.setEmbeddingBatchSize(0);
    OfflineDiarizerManager invalid(local.path(), config);
    EXPECT_EQ(errorText([&] { invalid.process(std::vector<float>(16000, 0.1f)); }),
              "Invalid batch size: embeddingBatchSize must be > 0");
    // The `set` record is empty, so the invalid batch size fails before any model is loaded.
    EXPECT_TRUE(set.loads().empty()) << "nothing loaded";
}

TEST_F(OfflineDiarizerManagerTest, EmbeddingsAreExportedWithTheirClusters)
{
    auto manager = prepared();
    parlane::testing::TempDir dir;
    // Three embeddings that differ only in chunkIndex and startTime, so each record can be told
    // apart.
    std::vector<TimedEmbedding> embeddings(3);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        embeddings[i].chunkIndex = static_cast<std::int64_t>(i);
        embeddings[i].speakerIndex = 1;
        embeddings[i].startFrame = 2;
        embeddings[i].endFrame = 9;
        embeddings[i].startTime = 0.25 * static_cast<double>(i);
        embeddings[i].endTime = 1.5;
        embeddings[i].embedding256 = std::vector<float>(256, 0.5f);
        embeddings[i].rho128 = std::vector<double>(128, 1.0 / 3);
        embeddings[i].frameWeights = {1, 1};
    }
    const auto file = dir / "export.json";
    // Content longer than nothing is written first. The parse below succeeds only if the export
    // replaces the whole file.
    std::ofstream(file) << "old content that is longer than nothing";
    // The clusters are matched to embeddings by position.
    manager.exportEmbeddings(embeddings, {1, 0, 1}, file.string());
    auto json = nlohmann::json::parse(std::ifstream(file));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["cluster"], 1);
    EXPECT_EQ(json[1]["cluster"], 0);
    EXPECT_EQ(json[2]["cluster"], 1);
    EXPECT_EQ(json[1]["chunkIndex"], 1);
    EXPECT_EQ(json[1]["startTime"], 0.25);
    EXPECT_EQ(json[1]["rho128"][0], 1.0 / 3);
    // Each record has nine fields, and the frame weights are left out of the export.
    EXPECT_EQ(json[1].size(), 9u);
    EXPECT_FALSE(json[1].contains("frameWeights"));

    // Only one cluster is given for three embeddings. Embeddings with no cluster at their position
    // get -1.
    manager.exportEmbeddings(embeddings, {1}, file.string());
    json = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(json[1]["cluster"], -1);
    EXPECT_EQ(json[2]["cluster"], -1);

    // A relative path is quoted as configured.
    const auto previous = fs::current_path();
    // The working directory is restored right after the export, before any assertion, so a later
    // failure cannot leave the process in `dir`.
    fs::current_path(dir.path());
    manager.exportEmbeddings(embeddings, {}, "relative.json");
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(dir / "relative.json"));
    EXPECT_TRUE(logged("Exported 3 embeddings to relative.json"));

    // A NaN fails the export and nothing is written.
    embeddings[2].embedding256[7] = std::nanf("");
    EXPECT_THROW(manager.exportEmbeddings(embeddings, {1, 0, 1}, (dir / "nan.json").string()), std::domain_error);
    EXPECT_FALSE(fs::exists(dir / "nan.json"));

    // Into a folder that does not exist: the run fails after clustering and reconstruction.
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.setEmbeddingExportPath((dir / "missing" / "export.json").string());
    OfflineDiarizerManager exporting(local.path(), config);
    // Reuses the already loaded models, so these managers run without loading or downloading
    // anything.
    exporting.initialize(*manager.models());
    EXPECT_THROW(exporting.process(SyntheticVoices::timeline(turns({Voice::A, Voice::B}, 4), 20)),
                 fs::filesystem_error);
    config.setEmbeddingExportPath((dir / "run.json").string());
    OfflineDiarizerManager written(local.path(), config);
    written.initialize(*manager.models());
    const auto result = written.process(SyntheticVoices::timeline(turns({Voice::A, Voice::B}, 4), 20));
    EXPECT_FALSE(result.segments.empty());
    // With a writable path, the run both returns its segments and writes a non-empty export.
    EXPECT_FALSE(nlohmann::json::parse(std::ifstream(dir / "run.json")).empty());
}

// Run by the next test as a process of its own, whose address space it may limit.
class OfflineDiarizerManagerChild : public OfflineDiarizerManagerTest {};

// The DISABLED_ prefix keeps Google Test from running this test in the normal suite. The parent
// test below starts it by name in a child process.
TEST_F(OfflineDiarizerManagerChild, DISABLED_MeetsAThreadLimit)
{
    auto manager = prepared();
    const auto twoVoices = turns({Voice::A, Voice::B}, 8);
    const auto audio = SyntheticVoices::timeline(twoVoices, 40);
    // A copy is moved into the refused run, so `audio` stays intact for the run after the limit is
    // lifted.
    auto refused = audio;
    {
        // The limit holds only inside this block. It is lifted when `limit` is destroyed.
        const parlane::testing::ThreadLimit limit;
        try {
            manager.process(std::move(refused));
            ADD_FAILURE() << "processed without threads";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
            // The system's thread-creation error is wrapped as a processingFailed error, and the
            // error text carries its message.
            EXPECT_STREQ(error.what(), "Processing failed: Resource temporarily unavailable");
        }
    }
    // Threads can be made again: the same manager runs.
    expectTurns(manager.process(audio), twoVoices, {"S1", "S2", "S3"}, 0.2);
    // The parent waits for this line to know the child reached its end.
    std::cout << "ended" << std::endl;
}

} // namespace

// A run whose stages the system makes no threads for (a process limit) fails with the diarizer's own error, and
// the manager runs again later.
TEST(OfflineDiarizerManagerUnderALimit, ARunWithoutThreadsFailsWithItsErrorAndTheNextRuns)
{
    // Runs the disabled test in a process of its own, so the limit it sets cannot affect this
    // process.
    parlane::testing::ChildTest child("OfflineDiarizerManagerChild.DISABLED_MeetsAThreadLimit", {});
    // An empty wait result means "ended" never appeared. The child's output is printed to explain
    // the failure.
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}

} // namespace murmurik::testing

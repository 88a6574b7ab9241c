#include "speech/common/AppLogCapture.h"
#include "speech/common/CancellationError.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "support/ErrorText.h"
#include "support/speech/diarization/SyntheticPldaModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace murmurik;
using parlane::testing::errorText;
using parlane::testing::PldaRun;
using parlane::testing::SyntheticPldaModel;

namespace {

// Input embeddings, the expected rho row for each of them at the same index, and vector pairs with
// their expected cosine.
struct PldaFixture {
    std::vector<std::vector<float>> embeddings;
    std::vector<std::vector<double>> rho;
    struct Pair {
        std::vector<double> a, b;
        double cosine;
    };
    std::vector<Pair> pairs;

    static const PldaFixture& shared()
    {
        // The lambda runs only on the first call, and later calls reuse the parsed result; a
        // missing or malformed file makes the parse throw.
        static const PldaFixture fixture = [] {
            std::ifstream file(MURMURIK_OFFLINE_FIXTURES "/plda_fixture.json");
            const auto json = nlohmann::json::parse(file);
            PldaFixture f;
            for (const auto& row : json["embeddings"]) {
                std::vector<float> embedding;
                for (const auto& v : row)
                    embedding.push_back(static_cast<float>(v.get<double>()));
                f.embeddings.push_back(std::move(embedding));
            }
            f.rho = json["rho"].get<std::vector<std::vector<double>>>();
            for (const auto& pair : json["pairs"])
                f.pairs.push_back({pair["a"].get<std::vector<double>>(), pair["b"].get<std::vector<double>>(),
                                   pair["cosine"].get<double>()});
            return f;
        }();
        return fixture;
    }
};

// Warm-up runs are flagged by zeros, so a one-row warm-up reads as -1 while a real one-row batch
// reads as 1.
std::vector<std::int64_t> rowsOf(const std::vector<PldaRun>& runs)
{
    std::vector<std::int64_t> rows;
    for (const auto& run : runs)
        rows.push_back(run.zeros ? -run.rows : run.rows); // a warm-up counts negative
    return rows;
}

// n must not exceed the fixture's 33 embeddings, or the end iterator passes the end of the vector.
std::vector<std::vector<float>> firstEmbeddings(std::size_t n)
{
    const auto& all = PldaFixture::shared().embeddings;
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

} // namespace

// 33 embeddings become a one-row warm-up, then a batch of 32, then a batch of 1: {-1, 32, 1}.
TEST(PLDATransform, BatchesOfAtMost32AfterOneWarmUpMatchTheFixtureRows)
{
    const auto& fixture = PldaFixture::shared();
    ASSERT_EQ(fixture.embeddings.size(), 33u);
    const auto stand = SyntheticPldaModel::make();
    const PLDATransform transform(stand.model, std::vector<double>(128, 1.0));
    EXPECT_EQ(transform.logger().category(), "OfflinePLDA");

    const auto rows = transform.transform(fixture.embeddings);
    EXPECT_EQ(rowsOf(stand.log->runs()), (std::vector<std::int64_t>{-1, 32, 1}));
    ASSERT_EQ(rows.size(), 33u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], fixture.rho[i]) << "row " << i;

    stand.log->clear();
    // Exactly 32 rows fit one batch, and the warm-up runs again on this second call: {-1, 32}.
    EXPECT_EQ(transform.transform(firstEmbeddings(32)).size(), 32u);
    EXPECT_EQ(rowsOf(stand.log->runs()), (std::vector<std::int64_t>{-1, 32}));

    // Copies share the pool, so the warm-up buffer is made once.
    const auto copy = transform;
    EXPECT_EQ(&copy.memoryOptimizer(), &transform.memoryOptimizer());
    // The warm-up ran on both calls, but the pool still holds only one buffer.
    EXPECT_EQ(transform.memoryOptimizer().pooledBufferCount(), 1u);

    stand.log->clear();
    // Empty input returns at once, without even the warm-up.
    EXPECT_TRUE(transform.transform(std::vector<std::vector<float>>{}).empty());
    EXPECT_TRUE(stand.log->runs().empty());

    // The single-embedding overload gives one 128-value row that matches the batch result for the
    // same input.
    const auto single = transform.transform(std::span<const float>(fixture.embeddings[5]));
    EXPECT_EQ(single, fixture.rho[5]);
    EXPECT_EQ(single.size(), 128u);
}

TEST(PLDATransform, Float16RhoIsConvertedToFloats)
{
    const auto stand = SyntheticPldaModel::make({.rho = SyntheticPldaModel::Rho::float16});
    const PLDATransform transform(stand.model, {});
    const auto rows = transform.transform(firstEmbeddings(3));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < 128; ++j)
            EXPECT_NEAR(rows[i][j], PldaFixture::shared().rho[i][j], 0.01 * std::abs(PldaFixture::shared().rho[i][j]))
                << i << "," << j;
}

TEST(PLDATransform, BadInputAndBadOutputFailWithTheirTexts)
{
    const auto stand = SyntheticPldaModel::make();
    const PLDATransform transform(stand.model, {});

    auto embeddings = firstEmbeddings(4);
    // Dropping one value from the third embedding leaves 255, and both overloads reject it with
    // their own wording.
    embeddings[2].pop_back();
    EXPECT_EQ(errorText([&] { transform.transform(embeddings); }),
              "Invalid configuration: Expected 256-dim embeddings, got 255");
    EXPECT_EQ(errorText([&] { transform.transform(std::span<const float>(embeddings[2])); }),
              "Invalid configuration: Expected 256-dim embedding, got 255");
    EXPECT_TRUE(stand.log->runs().empty()) << "nothing runs before the lengths are checked";

    // A missing rho output and one a value short give the same processingFailed error. The log
    // shows the warm-up and the batch both ran, so the output is checked only after the model
    // returns.
    for (const auto rho : {SyntheticPldaModel::Rho::missing, SyntheticPldaModel::Rho::oneShort}) {
        const auto broken = SyntheticPldaModel::make({.rho = rho});
        const PLDATransform brokenTransform(broken.model, {});
        try {
            brokenTransform.transform(firstEmbeddings(2));
            ADD_FAILURE() << "no failure";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
            EXPECT_STREQ(error.what(), "Processing failed: PldaRho model did not produce rho output");
        }
        EXPECT_EQ(rowsOf(broken.log->runs()), (std::vector<std::int64_t>{-1, 2})) << "after the warm-up";
    }
}

TEST(PLDATransform, FailingWarmUpIsLoggedAndTheBatchesStillRun)
{
    AppLogCapture capture;
    // failOnCall = 1 makes the warm-up fail. The test expects one debug line under OfflinePLDA and
    // both rows still returned.
    const auto stand = SyntheticPldaModel::make({.failOnCall = 1});
    const PLDATransform transform(stand.model, {});
    const auto rows = transform.transform(firstEmbeddings(2));
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rowsOf(stand.log->runs()), (std::vector<std::int64_t>{-1, 2}));
    const auto lines = capture.withPrefix("PLDA warmup skipped due to error: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "PLDA warmup skipped due to error: PLDA stand-in failed on purpose");
    EXPECT_EQ(lines[0].level, AppLogger::Level::debug);
    EXPECT_EQ(lines[0].category, "OfflinePLDA");

    // A failing batch passes its error on and returns nothing.
    const auto second = SyntheticPldaModel::make({.failOnCall = 3});
    const PLDATransform failing(second.model, {});
    EXPECT_EQ(errorText([&] { failing.transform(PldaFixture::shared().embeddings); }),
              "PLDA stand-in failed on purpose");
    EXPECT_EQ(rowsOf(second.log->runs()), (std::vector<std::int64_t>{-1, 32, 1}));
}

TEST(PLDATransform, CancelledTokenStopsBeforeTheFirstBatch)
{
    const auto stand = SyntheticPldaModel::make();
    const PLDATransform transform(stand.model, {});
    // Stop is requested before the call, so only the warm-up runs before CancellationError is
    // thrown.
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(transform.transform(firstEmbeddings(3), source.get_token()), CancellationError);
    EXPECT_EQ(rowsOf(stand.log->runs()), (std::vector<std::int64_t>{-1})) << "the warm-up only";
}

// Scores must match the fixture cosines within 1e-12 and a vector scored against itself gives 1. A
// zero vector on either side, or any input that is not 128 values long, scores exactly 0.
TEST(PLDATransform, ScoreIsTheCosineOfTwo128ValueVectors)
{
    const PLDATransform transform(SyntheticPldaModel::make().model, {});
    for (const auto& pair : PldaFixture::shared().pairs) {
        EXPECT_NEAR(transform.score(pair.a, pair.b), pair.cosine, 1e-12);
        EXPECT_NEAR(transform.score(pair.a, pair.a), 1.0, 1e-12);
        EXPECT_EQ(transform.score(pair.a, std::vector<double>(128, 0.0)), 0.0);
        EXPECT_EQ(transform.score(std::vector<double>(128, 0.0), pair.b), 0.0);
    }
    const std::vector<double> short1(127, 1.0), short2(127, 2.0);
    EXPECT_EQ(transform.score(short1, short2), 0.0);
    EXPECT_EQ(transform.score(PldaFixture::shared().pairs[0].a, short1), 0.0);
}

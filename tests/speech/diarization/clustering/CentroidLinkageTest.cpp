/*
 * Checks fastcluster_compute_centroid_linkage: the status it returns for bad arguments, its merge
 * rows on small and reference inputs, and that the vector and portable distance kernels give
 * bit-identical sums. Each merge row holds two cluster ids, the distance between their centroids
 * and the size of the new cluster. Output is prefilled with a sentinel so that a call that must
 * not write can be caught.
 */
#include "speech/diarization/clustering/CentroidLinkage.h"

#include "diarization/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace murmurik;
using namespace murmurik::testing;

namespace {

// A value no real row holds, so any write to the output shows.
constexpr double sentinel = -12345.5;
constexpr double infinity = std::numeric_limits<double>::infinity();

struct LinkageRun {
    std::uint32_t status;
    std::vector<double> rows;
};

LinkageRun link(const std::vector<double>& points, std::uint64_t n, std::uint64_t dim)
{
    // N points give N − 1 rows of four values; for N of 0 or 1, room for one row is still passed.
    std::vector<double> output(n > 1 ? 4 * (n - 1) : 4, sentinel);
    const auto status = fastcluster_compute_centroid_linkage(points.data(), n, dim, output.data(), output.size());
    return {status, output};
}

bool untouched(const std::vector<double>& output)
{
    for (double v : output)
        if (v != sentinel)
            return false;
    return true;
}

} // namespace

TEST(CentroidLinkage, StatusTable)
{
    const std::vector<double> points{0, 1, 3, 7};
    std::vector<double> output(16, sentinel);
    const double* p = points.data();
    double* o = output.data();
    struct Case {
        const char* what;
        const double* points;
        std::uint64_t n, dim;
        double* output;
        std::uint64_t count;
        std::uint32_t status;
    };
    // 2^31 in N or in dim is refused with status 2.
    const std::uint64_t big = std::uint64_t(1) << 31;
    // Status 1 means a null pointer or dim 0, 2 a size too large, and 3 an output shorter than 4(N
    // − 1); for N 4 that is 12, so 11 fails. Status 0 covers N 0 and N 1 too. 65537 × 65537 =
    // 4295098369 exceeds 2^32, so that product is refused with status 2.
    const Case cases[] = {
        {"null points", nullptr, 2, 1, o, 16, 1},
        {"null output", p, 2, 1, nullptr, 16, 1},
        {"N 0", p, 0, 0, o, 0, 0},
        {"dim 0", p, 2, 0, o, 16, 1},
        {"N 2^31", p, big, 1, o, 16, 2},
        {"dim 2^31", p, 2, big, o, 16, 2},
        // Beyond the 32-bit work arrays: refused before anything is allocated or read.
        {"N 2^30 + 1", p, (std::uint64_t(1) << 30) + 1, 1, o, 16, 2},
        {"N = dim = 65537", p, 65537, 65537, o, 16, 2},
        {"output 4N - 5", p, 4, 1, o, 11, 3},
        {"N 1", p, 1, 4, o, 16, 0},
        {"N 4 dim 1", p, 4, 1, o, 12, 0},
    };
    for (const auto& c : cases) {
        std::fill(output.begin(), output.end(), sentinel);
        EXPECT_EQ(fastcluster_compute_centroid_linkage(c.points, c.n, c.dim, c.output, c.count), c.status) << c.what;
        // On failure, and for a single point, the output must keep every sentinel.
        if (c.status != 0 || c.n == 1) {
            EXPECT_TRUE(untouched(output)) << c.what;
        }
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN coordinate gives status 5 and writes no rows.
    EXPECT_EQ(link({0, 0, nan, 1, 2, 2}, 3, 2).status, 5u);
    EXPECT_TRUE(untouched(link({0, 0, nan, 1, 2, 2}, 3, 2).rows));
    // +∞ in one coordinate of two points: ∞ − ∞.
    EXPECT_EQ(link({infinity, 0, infinity, 1, 2, 2}, 3, 2).status, 5u);
    EXPECT_TRUE(untouched(link({infinity, 0, infinity, 1, 2, 2}, 3, 2).rows));
    // Opposite infinities alone are infinitely far apart; with a third point their centroid is NaN.
    const auto apart = link({infinity, -infinity}, 2, 1);
    EXPECT_EQ(apart.status, 0u);
    // The one row merges points 0 and 1 at infinite distance into cluster 2 of size 2.
    EXPECT_EQ(apart.rows, (std::vector<double>{0, 1, infinity, 2}));
    const auto third = link({infinity, -infinity, 0}, 3, 1);
    // Cluster 3's centroid is (+∞ + −∞)/2, which is NaN, so the next distance fails.
    EXPECT_EQ(third.status, 5u);
    EXPECT_TRUE(untouched(third.rows));
}

TEST(CentroidLinkage, SmallCasesInMergeOrder)
{
    // Points (0, 0) and (3, 4) are 5 apart, so the heights are Euclidean distances, not squared.
    EXPECT_EQ(link({0, 0, 3, 4}, 2, 2).rows, (std::vector<double>{0, 1, 5, 2}));
    // New clusters take ids from N upward. Points 0 and 1 merge at 1 into cluster 3 with centroid
    // 0.5, which then joins point 2 at 3 − 0.5 = 2.5 with size 3.
    EXPECT_EQ(link({0, 1, 3}, 3, 1).rows, (std::vector<double>{0, 1, 1.0, 2, 2, 3, 2.5, 3}));

    // The triangle: d(0, 2)² rounds just below 1, so (0, 2) goes first; the second distance is smaller.
    const auto triangle = link({0, 0, 1, 0, 0.5, std::sqrt(3.0) / 2}, 3, 2).rows;
    EXPECT_EQ(triangle[0], 0);
    EXPECT_EQ(triangle[1], 2);
    EXPECT_EQ(triangle[2], 0.9999999999999999);
    // Point 1 then joins cluster 3, the centroid of points 0 and 2, at √3/2 ≈ 0.866, below the
    // first height; centroid linkage allows such inversions.
    EXPECT_EQ(triangle[4], 1);
    EXPECT_EQ(triangle[5], 3);
    EXPECT_NEAR(triangle[6], std::sqrt(3.0) / 2, 1e-12);
    EXPECT_LT(triangle[6], triangle[2]);

    // A real tie: the heap order decides, the same way on every run.
    const std::vector<double> tie{1, 2, 1, 0};
    const auto first = link(tie, 4, 1).rows;
    // Points 0 and 2 coincide and merge at 0. Cluster 4, at 1, is then 1 from both point 1 and
    // point 3, and point 1 is taken. Their centroid (1 + 1 + 2)/3 = 4/3 is the height at which
    // point 3 joins last.
    EXPECT_EQ(first, (std::vector<double>{0, 2, 0, 2, 1, 4, 1, 3, 3, 5, 1.3333333333333333, 4}));
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(std::memcmp(link(tie, 4, 1).rows.data(), first.data(), first.size() * sizeof(double)), 0);
}

TEST(CentroidLinkage, RowsEqualSciPy)
{
    struct Case {
        const char* points;
        const char* reference;
        std::size_t n, dim;
    };
    const Case cases[] = {{"linkage_points_50x8.f64", "linkage_points_50x8_scipy.f64", 50, 8},
                          {"linkage_units_120x64.f64", "linkage_units_120x64_scipy.f64", 120, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        const auto points = readFloat64(c.points);
        const auto reference = readFloat64(c.reference);
        ASSERT_EQ(points.size(), c.n * c.dim);
        ASSERT_EQ(reference.size(), 4 * (c.n - 1));
        const auto run = link(points, c.n, c.dim);
        ASSERT_EQ(run.status, 0u);
        bool inverted = false;
        for (std::size_t j = 0; j < c.n - 1; ++j) {
            EXPECT_EQ(run.rows[4 * j], reference[4 * j]) << "row " << j;
            EXPECT_EQ(run.rows[4 * j + 1], reference[4 * j + 1]) << "row " << j;
            // Ids and sizes must match exactly; heights only within a relative 1e-12.
            EXPECT_NEAR(run.rows[4 * j + 2], reference[4 * j + 2], 1e-12 * reference[4 * j + 2]) << "row " << j;
            EXPECT_EQ(run.rows[4 * j + 3], reference[4 * j + 3]) << "row " << j;
            // Index 4j − 2 is the previous row's height, so this flags any row lower than the one
            // before it.
            inverted = inverted || (j > 0 && run.rows[4 * j + 2] < run.rows[4 * j - 2]);
        }
        // At least one such drop must occur in each reference input.
        EXPECT_TRUE(inverted) << "the data should show an inversion";
    }
}

TEST(CentroidLinkage, VectorAndPortableKernelsGiveTheSameBytes)
{
    if (!linkage::kernels::hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this machine";
    // A fixed seed keeps the rows the same on every run.
    std::mt19937_64 random(3);
    std::normal_distribution<double> normal;
    // The dimensions include 1 and 37, which are not multiples of 4 or 8.
    for (std::int64_t dim : {1, 4, 37, 256}) {
        std::vector<std::vector<double>> rows(12, std::vector<double>(std::size_t(dim)));
        for (auto& row : rows)
            for (double& v : row)
                v = normal(random) * 1e3;
        const double* y[8];
        const double* x[4];
        for (int c = 0; c < 8; ++c)
            y[c] = rows[std::size_t(c)].data();
        for (int r = 0; r < 4; ++r)
            x[r] = rows[std::size_t(8 + r)].data();
        double portable[32], vector[32];
        // The eight-wide kernels fill eight results for x[0], one per y row, and only those eight
        // doubles are compared.
        linkage::kernels::portable8(x[0], y, dim, portable);
        linkage::kernels::vector8(x[0], y, dim, vector);
        EXPECT_EQ(std::memcmp(portable, vector, 8 * sizeof(double)), 0) << dim;
        linkage::kernels::library8(x[0], y, dim, vector);
        EXPECT_EQ(std::memcmp(portable, vector, 8 * sizeof(double)), 0) << dim;
        // The four-by-eight kernels fill all 32 results; the check below shows that result 8r + c
        // belongs to x[r] and y[c].
        linkage::kernels::portable4x8(x, y, dim, portable);
        linkage::kernels::vector4x8(x, y, dim, vector);
        EXPECT_EQ(std::memcmp(portable, vector, sizeof portable), 0) << dim;
        // And both equal the plain sum of fused multiply-adds in coordinate order.
        double plain = 0;
        for (std::int64_t k = 0; k < dim; ++k)
            plain = std::fma(x[2][k] - y[5][k], x[2][k] - y[5][k], plain);
        // x[2] against y[5] sits at 8 × 2 + 5 = 21.
        EXPECT_EQ(vector[8 * 2 + 5], plain) << dim;
    }
}

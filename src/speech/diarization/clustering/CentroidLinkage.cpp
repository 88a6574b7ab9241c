/*
 * Builds a centroid-linkage dendrogram over N points and writes it as rows of (child, child,
 * distance, size). Nodes 0 … N − 1 are the points and N … 2N − 2 are the clusters in creation
 * order. CentroidTable holds coordinates and sizes, ActiveNodeList holds the unmerged nodes in
 * rising order, and NeighborHeap orders nodes by the distance to their recorded nearest
 * lower-numbered node. Each step takes the heap's top, refreshes its neighbour if that neighbour
 * was merged, and merges the pair into a size-weighted centroid. FMA, non-FMA and AVX2 kernels,
 * chosen at run time, all sum coordinates in one order with fused multiply-adds.
 */
#include "speech/diarization/clustering/CentroidLinkage.h"

#include <immintrin.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace murmurik {
namespace linkage {

// The kernels are built twice, with and without FMA instructions, and picked at load time: on
// plain x86-64 std::fma is a library call per coordinate. fma is exactly rounded, so both
// builds give the same bytes.
namespace kernels {

// Each portable kernel is built twice, with FMA instructions and without, and picked at run time
// (no ifunc: resolvers run before a sanitizer's runtime is up).
bool hasFma()
{
    // The CPU is queried once; the static is initialised on first use, thread-safely, and reused
    // afterwards.
    static const bool yes = [] {
        __builtin_cpu_init();
        return bool(__builtin_cpu_supports("fma"));
    }();
    return yes;
}

[[gnu::always_inline]] inline double squaredDistanceBody(const double* x, const double* y, std::int64_t dim)
{
    double s = 0;
    for (std::int64_t k = 0; k < dim; ++k) {
        const double d = x[k] - y[k];
        // d·d + s is rounded once in both builds. The sum runs over k in rising order, the order
        // every variant keeps.
        s = std::fma(d, d, s);
    }
    return s;
}

[[gnu::always_inline]] inline void squaredDistances8Body(const double* x, const double* const* y, std::int64_t dim,
                                                         double* out)
{
    // All eight rows share each load of x[k], with one running sum per row.
    const double *y0 = y[0], *y1 = y[1], *y2 = y[2], *y3 = y[3], *y4 = y[4], *y5 = y[5], *y6 = y[6], *y7 = y[7];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (std::int64_t k = 0; k < dim; ++k) {
        const double xk = x[k];
        const double d0 = xk - y0[k], d1 = xk - y1[k], d2 = xk - y2[k], d3 = xk - y3[k];
        const double d4 = xk - y4[k], d5 = xk - y5[k], d6 = xk - y6[k], d7 = xk - y7[k];
        s0 = std::fma(d0, d0, s0);
        s1 = std::fma(d1, d1, s1);
        s2 = std::fma(d2, d2, s2);
        s3 = std::fma(d3, d3, s3);
        s4 = std::fma(d4, d4, s4);
        s5 = std::fma(d5, d5, s5);
        s6 = std::fma(d6, d6, s6);
        s7 = std::fma(d7, d7, s7);
    }
    out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3, out[4] = s4, out[5] = s5, out[6] = s6, out[7] = s7;
}

[[gnu::always_inline]] inline void weightedMeanBody(const double* t, double sizeT, const double* a, double sizeA,
                                                    double total, double* out, std::int64_t dim)
{
    for (std::int64_t l = 0; l < dim; ++l)
        out[l] = std::fma(t[l], sizeT, a[l] * sizeA) / total;
}

// The fma target lets the inlined body use the instruction, while the Library twins keep std::fma
// as a call.
[[gnu::target("fma")]] double squaredDistanceFma(const double* x, const double* y, std::int64_t dim)
{
    return squaredDistanceBody(x, y, dim);
}
double squaredDistanceLibrary(const double* x, const double* y, std::int64_t dim)
{
    return squaredDistanceBody(x, y, dim);
}
[[gnu::target("fma")]] void squaredDistances8Fma(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances8Body(x, y, dim, out);
}
void squaredDistances8Library(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances8Body(x, y, dim, out);
}
[[gnu::target("fma")]] void weightedMeanFma(const double* t, double sizeT, const double* a, double sizeA, double total,
                                            double* out, std::int64_t dim)
{
    weightedMeanBody(t, sizeT, a, sizeA, total, out, dim);
}
void weightedMeanLibrary(const double* t, double sizeT, const double* a, double sizeA, double total, double* out,
                         std::int64_t dim)
{
    weightedMeanBody(t, sizeT, a, sizeA, total, out, dim);
}

double squaredDistance(const double* x, const double* y, std::int64_t dim)
{
    // Dispatches on the cached flag at each call.
    return hasFma() ? squaredDistanceFma(x, y, dim) : squaredDistanceLibrary(x, y, dim);
}

void squaredDistances8Portable(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    if (hasFma())
        squaredDistances8Fma(x, y, dim, out);
    else
        squaredDistances8Library(x, y, dim, out);
}

void weightedMean(const double* t, double sizeT, const double* a, double sizeA, double total, double* out,
                  std::int64_t dim)
{
    if (hasFma())
        weightedMeanFma(t, sizeT, a, sizeA, total, out, dim);
    else
        weightedMeanLibrary(t, sizeT, a, sizeA, total, out, dim);
}

// Four coordinates of four rows, turned so that vector c holds coordinate k + c of each row.
[[gnu::target("avx2,fma")]] inline void transpose4(const double* const* y, std::int64_t k, __m256d* c)
{
    const __m256d a0 = _mm256_loadu_pd(y[0] + k), a1 = _mm256_loadu_pd(y[1] + k);
    const __m256d a2 = _mm256_loadu_pd(y[2] + k), a3 = _mm256_loadu_pd(y[3] + k);
    // unpacklo and unpackhi pair rows 0 and 1 (and rows 2 and 3) within each 128-bit half. So t0 =
    // (y0[k], y1[k], y0[k+2], y1[k+2]), and t1 is the same for k+1 and k+3. The permutes then join
    // the low halves into c[0] and c[1] and the high halves into c[2] and c[3].
    const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
    const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Eight rows in the lanes of two vectors; each lane sums its own coordinates in order, so the
// results equal the portable kernel's bit for bit.
[[gnu::target("avx2,fma")]] void squaredDistances8Avx2(const double* x, const double* const* y, std::int64_t dim,
                                                       double* out)
{
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    std::int64_t k = 0;
    // Lane j of low sums row j and lane j of high sums row j + 4, over coordinates k, k+1, k+2 and
    // k+3 in turn.
    for (; k + 4 <= dim; k += 4) {
        __m256d a[4], b[4];
        transpose4(y, k, a);
        transpose4(y + 4, k, b);
        for (int c = 0; c < 4; ++c) {
            const __m256d xk = _mm256_broadcast_sd(x + k + c);
            const __m256d da = _mm256_sub_pd(xk, a[c]), db = _mm256_sub_pd(xk, b[c]);
            low = _mm256_fmadd_pd(da, da, low);
            high = _mm256_fmadd_pd(db, db, high);
        }
    }
    // Left-over coordinates are handled one at a time. _mm256_set_pd lists the highest lane first,
    // so lane 0 holds y[0][k].
    for (; k < dim; ++k) {
        const __m256d xk = _mm256_broadcast_sd(x + k);
        const __m256d a = _mm256_set_pd(y[3][k], y[2][k], y[1][k], y[0][k]);
        const __m256d b = _mm256_set_pd(y[7][k], y[6][k], y[5][k], y[4][k]);
        const __m256d da = _mm256_sub_pd(xk, a), db = _mm256_sub_pd(xk, b);
        low = _mm256_fmadd_pd(da, da, low);
        high = _mm256_fmadd_pd(db, db, high);
    }
    // out[0 … 3] receive rows 0 … 3, and out[4 … 7] receive rows 4 … 7.
    _mm256_storeu_pd(out, low);
    _mm256_storeu_pd(out + 4, high);
}

// Four rows against the same eight: each block of eight rows is turned once and read from cache
// once for all four, which is what bounds the initial search.
[[gnu::target("avx2,fma")]] void squaredDistances4x8Avx2(const double* const* x, const double* const* y,
                                                         std::int64_t dim, double* out)
{
    __m256d low[4], high[4];
    for (int r = 0; r < 4; ++r)
        low[r] = high[r] = _mm256_setzero_pd();
    std::int64_t k = 0;
    for (; k + 4 <= dim; k += 4) {
        __m256d a[4], b[4];
        transpose4(y, k, a);
        transpose4(y + 4, k, b);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                const __m256d xk = _mm256_broadcast_sd(x[r] + k + c);
                const __m256d da = _mm256_sub_pd(xk, a[c]), db = _mm256_sub_pd(xk, b[c]);
                low[r] = _mm256_fmadd_pd(da, da, low[r]);
                high[r] = _mm256_fmadd_pd(db, db, high[r]);
            }
    }
    for (; k < dim; ++k) {
        const __m256d a = _mm256_set_pd(y[3][k], y[2][k], y[1][k], y[0][k]);
        const __m256d b = _mm256_set_pd(y[7][k], y[6][k], y[5][k], y[4][k]);
        for (int r = 0; r < 4; ++r) {
            const __m256d xk = _mm256_broadcast_sd(x[r] + k);
            const __m256d da = _mm256_sub_pd(xk, a), db = _mm256_sub_pd(xk, b);
            low[r] = _mm256_fmadd_pd(da, da, low[r]);
            high[r] = _mm256_fmadd_pd(db, db, high[r]);
        }
    }
    // Row r of x lands at out[8r … 8r + 7], in the same layout as the single-row kernel.
    for (int r = 0; r < 4; ++r) {
        _mm256_storeu_pd(out + 8 * r, low[r]);
        _mm256_storeu_pd(out + 8 * r + 4, high[r]);
    }
}

void squaredDistances4x8Portable(const double* const* x, const double* const* y, std::int64_t dim, double* out)
{
    for (int r = 0; r < 4; ++r)
        squaredDistances8Portable(x[r], y, dim, out + 8 * r);
}

using Kernel8 = void (*)(const double*, const double* const*, std::int64_t, double*);
using Kernel4x8 = void (*)(const double* const*, const double* const*, std::int64_t, double*);

bool hasAvx2Fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void squaredDistances4x8(const double* const* x, const double* const* y, std::int64_t dim, double* out)
{
    // The kernel is chosen once, on the first call.
    static const Kernel4x8 kernel = hasAvx2Fma() ? squaredDistances4x8Avx2 : squaredDistances4x8Portable;
    kernel(x, y, dim, out);
}

void squaredDistances8(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    static const Kernel8 kernel = hasAvx2Fma() ? squaredDistances8Avx2 : squaredDistances8Portable;
    kernel(x, y, dim, out);
}

// Fixed entry points to each variant that bypass the run-time choice; the vector ones execute AVX2
// and FMA instructions whatever the CPU.
void portable8(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances8Portable(x, y, dim, out);
}
void library8(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances8Library(x, y, dim, out);
}
void vector8(const double* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances8Avx2(x, y, dim, out);
}
void portable4x8(const double* const* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances4x8Portable(x, y, dim, out);
}
void vector4x8(const double* const* x, const double* const* y, std::int64_t dim, double* out)
{
    squaredDistances4x8Avx2(x, y, dim, out);
}

} // namespace kernels

// --- CentroidTable -----------------------------------------------------------------------------

CentroidTable::CentroidTable(const double* points, std::int32_t N, std::int32_t dim)
    : points_(points), N_(N), dim_(dim), centroids_(std::size_t(N - 1) * std::size_t(dim), 0.0),
      sizes_(std::size_t(2 * N - 1), 0)
{
    // Points start with size 1, and cluster sizes are set as clusters are merged. Only clusters
    // get centroid rows, N − 1 of them.
    for (std::int32_t i = 0; i < N; ++i)
        sizes_[std::size_t(i)] = 1;
}

double CentroidTable::squaredDistance(std::int32_t x, std::int32_t y) const
{
    const double s = kernels::squaredDistance(coordinates(x), coordinates(y), dim_);
    // A NaN distance, such as one from ∞ − ∞, aborts the build; the entry point reports it as
    // status 5.
    if (std::isnan(s))
        throw nan_error();
    return s;
}

void CentroidTable::squaredDistances8(std::int32_t x, const std::int32_t* ys, double* out) const
{
    const double* rows[8];
    for (int c = 0; c < 8; ++c)
        rows[c] = coordinates(ys[c]);
    kernels::squaredDistances8(coordinates(x), rows, dim_, out);
    // All eight results are checked, and any NaN aborts the build.
    for (int c = 0; c < 8; ++c)
        if (std::isnan(out[c]))
            throw nan_error();
}

void CentroidTable::squaredDistances4x8(const std::int32_t* xs, const std::int32_t* ys, double* out) const
{
    const double* rows[8];
    const double* points[4];
    for (int c = 0; c < 8; ++c)
        rows[c] = coordinates(ys[c]);
    for (int r = 0; r < 4; ++r)
        points[r] = coordinates(xs[r]);
    kernels::squaredDistances4x8(points, rows, dim_, out);
    for (int c = 0; c < 32; ++c)
        if (std::isnan(out[c]))
            throw nan_error();
}

void CentroidTable::merge(std::int32_t t, std::int32_t a, std::int32_t k)
{
    // Node k's centroid goes into row k − N of the centroid store, and its size is the sum of both
    // children's sizes.
    const std::int32_t total = sizes_[std::size_t(t)] + sizes_[std::size_t(a)];
    kernels::weightedMean(coordinates(t), double(sizes_[std::size_t(t)]), coordinates(a),
                          double(sizes_[std::size_t(a)]), double(total),
                          centroids_.data() + std::size_t(k - N_) * std::size_t(dim_), dim_);
    sizes_[std::size_t(k)] = total;
}

// --- ActiveNodeList ----------------------------------------------------------------------------

ActiveNodeList::ActiveNodeList(std::int32_t count) : succ_(std::size_t(count) + 1), pred_(std::size_t(count) + 1)
{
    // Node i links to i + 1, and the extra slot gives the last node a successor above every real
    // node.
    for (std::int32_t i = 0; i < count; ++i) {
        succ_[std::size_t(i)] = i + 1;
        pred_[std::size_t(i) + 1] = i;
    }
}

void ActiveNodeList::remove(std::int32_t node)
{
    const auto x = std::size_t(node);
    if (node == start_) {
        start_ = succ_[x];
    } else {
        succ_[std::size_t(pred_[x])] = succ_[x];
        pred_[std::size_t(succ_[x])] = pred_[x];
    }
    // A listed node's successor is always a higher number and never 0, which leaves 0 free to mark
    // the node as removed.
    succ_[x] = 0;
}

// --- NeighborHeap ------------------------------------------------------------------------------

NeighborHeap::NeighborHeap(double* values, std::int32_t nodeCount, std::int32_t heapCapacity)
    : values_(values), positionToNode_(std::size_t(heapCapacity)), nodeToPosition_(std::size_t(nodeCount))
{
}

void NeighborHeap::fill(std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        // Positions 0 … count − 1 hold nodes 1 … count. Node 0 has no lower-numbered node to be
        // near, so it never enters the heap.
        positionToNode_[std::size_t(i)] = i + 1;
        nodeToPosition_[std::size_t(i) + 1] = i;
    }
    size_ = count;
}

void NeighborHeap::heapify()
{
    // Sifts down every parent, from the last one back to the root, which gives a min-heap on
    // values_.
    for (std::int32_t i = size_ / 2; i > 0;)
        siftDown(--i);
}

void NeighborHeap::swap(std::int32_t i, std::int32_t j)
{
    auto& a = positionToNode_[std::size_t(i)];
    auto& b = positionToNode_[std::size_t(j)];
    std::swap(a, b);
    nodeToPosition_[std::size_t(a)] = i;
    nodeToPosition_[std::size_t(b)] = j;
}

void NeighborHeap::siftDown(std::int32_t i)
{
    for (std::int32_t j; (j = 2 * i + 1) < size_; i = j) {
        // If the left child is not below the parent, try the right child and stop unless it is
        // strictly lower. Otherwise move to the left child, or to the right one when it is
        // strictly lower, so ties go left.
        if (value(j) >= value(i)) {
            ++j;
            if (j >= size_ || value(j) >= value(i))
                break;
        } else if (j + 1 < size_ && value(j + 1) < value(j)) {
            ++j;
        }
        swap(i, j);
    }
}

void NeighborHeap::siftUp(std::int32_t i)
{
    for (std::int32_t j; i > 0 && value(i) < value(j = (i - 1) / 2); i = j)
        swap(i, j);
}

void NeighborHeap::increased(std::int32_t node, double v)
{
    // The value only grew, so the node can only move down.
    values_[node] = v;
    siftDown(nodeToPosition_[std::size_t(node)]);
}

void NeighborHeap::remove(std::int32_t node)
{
    --size_;
    const std::int32_t last = positionToNode_[std::size_t(size_)];
    const std::int32_t position = nodeToPosition_[std::size_t(node)];
    nodeToPosition_[std::size_t(last)] = position;
    positionToNode_[std::size_t(position)] = last;
    // The last node fills the hole and moves up or down depending on how its value compares with
    // the removed node's.
    if (values_[last] <= values_[node])
        siftUp(position);
    else
        siftDown(position);
}

void NeighborHeap::replace(std::int32_t x, std::int32_t y, double v)
{
    // Node y takes x's heap slot with value v; x's own entries are left as they were.
    const std::int32_t position = nodeToPosition_[std::size_t(x)];
    nodeToPosition_[std::size_t(y)] = position;
    positionToNode_[std::size_t(position)] = y;
    const double old = values_[x];
    values_[y] = v;
    // The node moves up when its value did not grow and down when it did.
    if (v <= old)
        siftUp(position);
    else
        siftDown(position);
}

namespace {

struct Merge {
    std::int32_t a;
    std::int32_t b;
    double squaredDistance;
};

// The nearest node to x along the active list from its start, among nodes below limit: the
// first one scanned unless a later one is strictly closer.
std::pair<std::int32_t, double> nearestBelow(const CentroidTable& table, const ActiveNodeList& active, std::int32_t x,
                                             std::int32_t limit)
{
    std::int32_t batch[8];
    double distances[8];
    std::int32_t bestNode = -1;
    double best = 0;
    std::int32_t node = active.start();
    // Active nodes come in rising order, so the scan stops at the first one not below limit. If
    // there is none, bestNode stays -1.
    while (node < limit) {
        int count = 0;
        for (; count < 8 && node < limit; node = active.successor(node))
            batch[count++] = node;
        // Full batches use the eight-row kernel, and a short last batch uses the single-row one.
        if (count == 8)
            table.squaredDistances8(x, batch, distances);
        else
            for (int c = 0; c < count; ++c)
                distances[c] = table.squaredDistance(x, batch[c]);
        for (int c = 0; c < count; ++c)
            if (bestNode < 0 || distances[c] < best) {
                best = distances[c];
                bestNode = batch[c];
            }
    }
    return {bestNode, best};
}

std::vector<Merge> buildDendrogram(CentroidTable& table, std::int32_t N)
{
    std::vector<Merge> merges;
    merges.reserve(std::size_t(N - 1));
    // Indexed by node up to 2N − 3; the root, 2N − 2, never needs a neighbour.
    std::vector<std::int32_t> neighbour(std::size_t(2 * N - 2), 0);
    std::vector<double> lowerBound(std::size_t(2 * N - 2), 0.0);
    ActiveNodeList active(2 * N - 1);
    // The heap's values are lowerBound itself, so every write to lowerBound for a node in the heap
    // must go through a heap call or be followed by one.
    NeighborHeap heap(lowerBound.data(), 2 * N - 2, N - 1);
    heap.fill(N - 1);

    // Initial neighbours among lower-numbered points: four points at a time against blocks of
    // eight, each point still comparing its candidates in increasing order.
    std::int32_t batch[8];
    double distances[32];
    // Example, first = 9: one four-by-eight call covers candidates 0 … 7 for points 9 … 12. Each
    // point then compares the rest below itself one by one: candidate 8 for point 9, and 8 … 11
    // for point 12.
    for (std::int32_t first = 1; first < N; first += 4) {
        const std::int32_t rows = std::min<std::int32_t>(4, N - first);
        double best[4];
        std::int32_t nearest[4] = {0, 0, 0, 0};
        std::fill(best, best + 4, std::numeric_limits<double>::infinity());
        const auto consider = [&](int r, std::int32_t j, double d) {
            if (d < best[r]) {
                best[r] = d;
                nearest[r] = j;
            }
        };
        std::int32_t shared = 0;
        // A last group of fewer than four points skips the shared blocks and does all its
        // comparisons per point.
        if (rows == 4) {
            const std::int32_t block[4] = {first, first + 1, first + 2, first + 3};
            // The test shared + 8 <= first keeps every shared candidate below all four points.
            for (; shared + 8 <= first; shared += 8) {
                for (int c = 0; c < 8; ++c)
                    batch[c] = shared + c;
                table.squaredDistances4x8(block, batch, distances);
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 8; ++c)
                        consider(r, shared + c, distances[8 * r + c]);
            }
        }
        for (int r = 0; r < rows; ++r) {
            const std::int32_t i = first + r;
            std::int32_t j = shared;
            for (; j + 8 <= i; j += 8) {
                for (int c = 0; c < 8; ++c)
                    batch[c] = j + c;
                table.squaredDistances8(i, batch, distances);
                for (int c = 0; c < 8; ++c)
                    consider(r, j + c, distances[c]);
            }
            for (; j < i; ++j)
                consider(r, j, table.squaredDistance(i, j));
            lowerBound[std::size_t(i)] = best[r];
            neighbour[std::size_t(i)] = nearest[r];
        }
    }
    heap.heapify();

    // k is the number the next cluster will get; there are N − 1 merges in all.
    for (std::int32_t k = N; k <= 2 * N - 2; ++k) {
        std::int32_t t = heap.top();
        std::int32_t a = neighbour[std::size_t(t)];
        // New nodes always get higher numbers, so the set of active nodes below t only loses
        // members. While t's neighbour is still active it stays t's nearest. Once it is gone, the
        // fresh minimum cannot be smaller, which is why only a sift down follows.
        while (active.isInactive(a)) {
            const auto [node, distance] = nearestBelow(table, active, t, t);
            neighbour[std::size_t(t)] = node;
            heap.increased(t, distance);
            t = heap.top();
            a = neighbour[std::size_t(t)];
        }
        active.remove(t);
        active.remove(a);
        // a is lower-numbered than t, and lowerBound[t] is now the squared distance between them.
        merges.push_back({a, t, lowerBound[std::size_t(t)]});
        // The last merge creates the root, which needs no centroid and no neighbour.
        if (k == 2 * N - 2)
            break;
        table.merge(t, a, k);
        // Every active node is below k, so this scans all of them.
        const auto [node, distance] = nearestBelow(table, active, k, k);
        neighbour[std::size_t(k)] = node;
        lowerBound[std::size_t(k)] = distance;
        // The node that just became the start has no lower neighbour left: it leaves the heap.
        heap.remove(a < active.start() ? active.start() : a);
        // Node k takes over t's heap slot, since t has just left the active list.
        heap.replace(t, k, distance);
    }
    return merges;
}

} // namespace
} // namespace linkage

std::uint32_t fastcluster_compute_centroid_linkage(const double* points, std::uint64_t N, std::uint64_t dim,
                                                   double* output, std::uint64_t outputCount)
{
    // Status 0 means success, including N of 0 or 1, where nothing is written. 1 is a null pointer
    // or zero dim. 2 is sizes past 32-bit indexing. 3 is an output that is too short. 4 is a
    // failed allocation. 5 is a NaN distance or another standard exception. 255 is anything else.
    if (points == nullptr || output == nullptr)
        return 1;
    if (N == 0)
        return 0;
    if (dim == 0)
        return 1;
    // 2N − 1 ≤ INT32_MAX allows N up to 2^30, and (N − 1)·dim ≤ UINT32_MAX bounds the centroid
    // store. With both below 2^31, the product cannot overflow 64 bits.
    constexpr std::uint64_t limit31 = std::uint64_t(1) << 31;
    // The work arrays are indexed with 32-bit numbers: 2N − 1 nodes and (N − 1)·dim centroid values.
    if (N >= limit31 || dim >= limit31 || 2 * N - 1 > std::uint64_t(INT32_MAX) ||
        (N - 1) * dim > std::uint64_t(UINT32_MAX))
        return 2;
    // N = 10 needs 36 values: four per merge, and nine merges.
    if (outputCount < 4 * N - 4)
        return 3;
    if (N == 1)
        return 0;

    std::vector<linkage::Merge> merges;
    std::vector<std::int32_t> sizes;
    try {
        linkage::CentroidTable table(points, std::int32_t(N), std::int32_t(dim));
        merges = linkage::buildDendrogram(table, std::int32_t(N));
        // Sizes are copied out while the table still exists, since it ends with the try block.
        sizes.resize(std::size_t(2 * N - 1));
        for (std::size_t node = 0; node < sizes.size(); ++node)
            sizes[node] = table.size(std::int32_t(node));
    } catch (const std::bad_alloc&) {
        return 4;
    } catch (const linkage::nan_error&) {
        return 5;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
    for (std::size_t j = 0; j < merges.size(); ++j) {
        const auto& m = merges[j];
        double* row = output + 4 * j;
        // Row j holds the lower child, the higher child, the Euclidean distance between their
        // centroids, and the joined size.
        row[0] = double(m.a);
        row[1] = double(m.b);
        row[2] = std::sqrt(m.squaredDistance);
        row[3] = double(sizes[std::size_t(m.a)] + sizes[std::size_t(m.b)]);
    }
    return 0;
}

} // namespace murmurik

#pragma once
// Centroid-linkage dendrogram of N points (fastcluster's generic algorithm for vector data):
// each node keeps its nearest neighbour among lower-numbered nodes in an indexed min-heap, and
// stale neighbours are recomputed when they reach the top. All distances inside are squared,
// summed with fused multiply-adds in coordinate order, so results are the same bytes on every
// machine. Output rows follow SciPy's linkage layout, in merge order.
#include <cstdint>
#include <exception>
#include <vector>

namespace murmurik {

// Status: 0 done, 1 null pointer or dim 0, 2 sizes beyond the 32-bit work arrays, 3 output too
// short, 4 out of memory, 5 a distance that is not a number (or another standard exception),
// 255 anything else. The output is written only on 0 with N ≥ 2; the input is never copied.
std::uint32_t fastcluster_compute_centroid_linkage(const double* points, std::uint64_t N, std::uint64_t dim,
                                                   double* output, std::uint64_t outputCount);

namespace linkage {

// The distance kernels: portable (FMA instructions where the machine has them, else the library
// fma) and AVX2 (eight rows in vector lanes, each summing its own coordinates in order). Both give
// the same bytes. The faster one is picked at run time by a CPU check, not by ifunc: resolvers
// run before a sanitizer's runtime is up.
namespace kernels {
bool hasAvx2Fma();
void portable8(const double* x, const double* const* y, std::int64_t dim, double* out);
void portable4x8(const double* const* x, const double* const* y, std::int64_t dim, double* out);
// The portable kernel built without FMA instructions (a library fma per coordinate).
void library8(const double* x, const double* const* y, std::int64_t dim, double* out);
// Only where hasAvx2Fma().
void vector8(const double* x, const double* const* y, std::int64_t dim, double* out);
void vector4x8(const double* const* x, const double* const* y, std::int64_t dim, double* out);
} // namespace kernels

// A squared distance came out not a number.
struct nan_error : std::exception {
    const char* what() const noexcept override { return "squared distance is not a number"; }
};

// The points and the centroids of the merged nodes; node x < N is input row x.
class CentroidTable {
public:
    CentroidTable(const double* points, std::int32_t N, std::int32_t dim);

    const double* coordinates(std::int32_t node) const
    {
        return node < N_ ? points_ + std::size_t(node) * std::size_t(dim_)
                         : centroids_.data() + std::size_t(node - N_) * std::size_t(dim_);
    }
    std::int32_t size(std::int32_t node) const { return sizes_[std::size_t(node)]; }
    std::int32_t dim() const { return dim_; }
    // Squared distance of two nodes; throws nan_error.
    double squaredDistance(std::int32_t x, std::int32_t y) const;
    // Squared distances of x to eight nodes at once, each summed in its own coordinate order.
    void squaredDistances8(std::int32_t x, const std::int32_t* ys, double* out) const;
    // Four nodes against the same eight: out[8r + c] for xs[r] and ys[c].
    void squaredDistances4x8(const std::int32_t* xs, const std::int32_t* ys, double* out) const;
    // The size-weighted mean of t and a becomes node k.
    void merge(std::int32_t t, std::int32_t a, std::int32_t k);

private:
    const double* points_;
    std::int32_t N_;
    std::int32_t dim_;
    std::vector<double> centroids_;
    std::vector<std::int32_t> sizes_;
};

// Every node number in increasing order; removed nodes are marked by a successor of 0.
class ActiveNodeList {
public:
    explicit ActiveNodeList(std::int32_t count);
    std::int32_t start() const { return start_; }
    std::int32_t successor(std::int32_t node) const { return succ_[std::size_t(node)]; }
    bool isInactive(std::int32_t node) const { return succ_[std::size_t(node)] == 0; }
    void remove(std::int32_t node);

private:
    std::int32_t start_ = 0;
    std::vector<std::int32_t> succ_;
    std::vector<std::int32_t> pred_;
};

// Indexed min-heap over node numbers keyed by values[node]; equal values never swap.
class NeighborHeap {
public:
    NeighborHeap(double* values, std::int32_t nodeCount, std::int32_t heapCapacity);
    // Holds nodes 1 … count at positions 0 … count − 1.
    void fill(std::int32_t count);
    void heapify();
    std::int32_t top() const { return positionToNode_[0]; }
    std::int32_t size() const { return size_; }
    // The node's value grew: sift it down.
    void increased(std::int32_t node, double value);
    void remove(std::int32_t node);
    // y takes x's place with value v.
    void replace(std::int32_t x, std::int32_t y, double v);

private:
    double value(std::int32_t position) const { return values_[positionToNode_[std::size_t(position)]]; }
    void swap(std::int32_t i, std::int32_t j);
    void siftDown(std::int32_t i);
    void siftUp(std::int32_t i);

    double* values_;
    std::vector<std::int32_t> positionToNode_;
    std::vector<std::int32_t> nodeToPosition_;
    std::int32_t size_ = 0;
};

} // namespace linkage
} // namespace murmurik

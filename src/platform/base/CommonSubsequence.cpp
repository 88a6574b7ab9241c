#include "platform/base/CommonSubsequence.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <unordered_map>

namespace parlane::platform {

namespace {

// Answers, for the walk, whether L(i + 1, j) < L(i, j + 1) where old[i] and new[j] differ, L being
// the suffix table (L(i, j) = LCS of old[i...] and new[j...]). That holds exactly when
// L(i, j) - L(i + 1, j) = 1.
//
// The table is kept as bit rows of the prefix table P of the reversed lists (P(r, c) = L(n - r, m - c)):
// bit k of row r is set when P(r, k + 1) = P(r, k), so P(r, c) = c - (set bits among the first c).
// Rows follow one another by the bit-parallel LCS step V' = (V + (V & M)) | (V & ~M), M marking where
// the reversed new list holds the row's token: 64 cells per machine word.
//
// Only every 64th row is kept; the walk visits rows from the last to the first, so each band of 64
// rows is rebuilt once from its checkpoint when the walk enters it. Memory stays near
// (rows / 64 + 65) rows of bits instead of the whole table, for twice the row steps.
class DropBits {
public:
    DropBits(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t from)
        : a_(a), from_(from), rows_(a.size() - from), width_(b.size() - from), words_((width_ + 63) / 64)
    {
        // Match masks over the reversed new list, only for tokens the old list also holds.
        for (std::size_t r = 0; r < rows_; ++r)
            maskOf_.try_emplace(a[from + r], 0);
        for (std::size_t k = 0; k < width_; ++k) {
            auto found = maskOf_.find(b[from + width_ - 1 - k]);
            if (found == maskOf_.end())
                continue;
            if (found->second == 0) {
                masks_.resize(masks_.size() + words_, 0);
                found->second = masks_.size() / words_; // 1-based: 0 means the token has no match
            }
            masks_[(found->second - 1) * words_ + k / 64] |= std::uint64_t(1) << (k % 64);
        }

        checkpoints_.assign((rows_ / band + 1) * words_, ~std::uint64_t(0));
        std::vector<std::uint64_t> previous(words_, ~std::uint64_t(0));
        std::vector<std::uint64_t> current(words_);
        for (std::size_t r = 1; r <= rows_; ++r) {
            step(r, previous.data(), current.data());
            std::swap(previous, current);
            if (r % band == 0)
                std::copy(previous.begin(), previous.end(), checkpoints_.begin() + std::ptrdiff_t(r / band * words_));
        }
    }

    bool drops(std::size_t i, std::size_t j)
    {
        std::size_t r = rows_ - (i - from_);
        std::size_t c = width_ - (j - from_);
        return setBits(row(r - 1), c) != setBits(row(r), c);
    }

private:
    static constexpr std::size_t band = 64;

    void step(std::size_t r, const std::uint64_t* previous, std::uint64_t* current) const
    {
        auto found = maskOf_.find(a_[from_ + rows_ - r]);
        if (found->second == 0) {
            std::copy(previous, previous + words_, current);
            return;
        }
        const std::uint64_t* match = &masks_[(found->second - 1) * words_];
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            std::uint64_t v = previous[w];
            std::uint64_t sum = v + (v & match[w]);
            std::uint64_t carried = sum + carry;
            carry = (sum < v) | (carried < sum);
            current[w] = carried | (v & ~match[w]);
        }
    }

    // Row r, rebuilding its band from the checkpoint below it when needed.
    const std::uint64_t* row(std::size_t r)
    {
        std::size_t base = r / band * band;
        if (r == base && base / band < checkpoints_.size() / words_)
            return &checkpoints_[base / band * words_];
        if (bandBase_ != base || bandRows_.empty()) {
            bandRows_.resize((band + 1) * words_);
            std::copy_n(checkpoints_.begin() + std::ptrdiff_t(base / band * words_), words_, bandRows_.begin());
            std::size_t last = std::min(base + band, rows_);
            for (std::size_t k = base + 1; k <= last; ++k)
                step(k, &bandRows_[(k - 1 - base) * words_], &bandRows_[(k - base) * words_]);
            bandBase_ = base;
        }
        return &bandRows_[(r - base) * words_];
    }

    std::size_t setBits(const std::uint64_t* bits, std::size_t count) const
    {
        std::size_t total = 0;
        for (std::size_t w = 0; w < count / 64; ++w)
            total += std::size_t(std::popcount(bits[w]));
        if (count % 64)
            total += std::size_t(std::popcount(bits[count / 64] & ((std::uint64_t(1) << (count % 64)) - 1)));
        return total;
    }

    const std::vector<std::uint32_t>& a_;
    std::size_t from_;
    std::size_t rows_;
    std::size_t width_;
    std::size_t words_;
    std::unordered_map<std::uint32_t, std::size_t> maskOf_;
    std::vector<std::uint64_t> masks_;
    std::vector<std::uint64_t> checkpoints_; // rows 0, 64, 128, ...
    std::vector<std::uint64_t> bandRows_;
    std::size_t bandBase_ = 0;
};

} // namespace

std::vector<SubsequenceStep> commonSubsequenceWalk(const std::vector<std::uint32_t>& a,
                                                   const std::vector<std::uint32_t>& b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<SubsequenceStep> steps;
    steps.reserve(n + m);

    // A shared prefix is matched one to one whatever follows, so the table starts after it.
    std::size_t i = 0;
    std::size_t j = 0;
    for (; i < n && i < m && a[i] == b[i]; ++i, ++j)
        steps.push_back(SubsequenceStep::keep);

    if (i < n && j < m) {
        DropBits table(a, b, i);
        while (i < n && j < m) {
            if (a[i] == b[j]) {
                steps.push_back(SubsequenceStep::keep);
                ++i;
                ++j;
            } else if (table.drops(i, j)) {
                steps.push_back(SubsequenceStep::insert);
                ++j;
            } else {
                steps.push_back(SubsequenceStep::remove);
                ++i;
            }
        }
    }
    steps.insert(steps.end(), n - i, SubsequenceStep::remove);
    steps.insert(steps.end(), m - j, SubsequenceStep::insert);
    return steps;
}

} // namespace parlane::platform

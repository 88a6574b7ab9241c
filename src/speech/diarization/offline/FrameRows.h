#pragma once
// A window's frames as rows of one width ([frame][class] or [frame][local speaker]), kept in one block: a
// decoded hour holds about a million of them, and a vector per row costs an allocation each.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace murmurik {

class FrameRows {
public:
    FrameRows() = default;
    FrameRows(std::size_t rows, std::size_t width, float value = 0.0f)
        : rows_(rows), width_(width), values_(rows * width, value)
    {
    }
    // Rows of differing lengths take the widest one's, the others padded with zeros.
    FrameRows(const std::vector<std::vector<float>>& rows) : rows_(rows.size())
    {
        for (const auto& row : rows)
            width_ = std::max(width_, row.size());
        values_.assign(rows_ * width_, 0.0f);
        for (std::size_t r = 0; r < rows_; ++r)
            std::ranges::copy(rows[r], values_.begin() + static_cast<std::ptrdiff_t>(r * width_));
    }

    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    std::size_t width() const { return width_; }

    std::span<float> operator[](std::size_t row) { return {values_.data() + row * width_, width_}; }
    std::span<const float> operator[](std::size_t row) const { return {values_.data() + row * width_, width_}; }
    std::span<const float> front() const { return (*this)[0]; }

    // All rows, one after another.
    std::span<float> values() { return values_; }
    std::span<const float> values() const { return values_; }

    // As nested rows compare: no rows equal no rows, whatever the width.
    bool operator==(const FrameRows& other) const
    {
        return rows_ == other.rows_ && (rows_ == 0 || width_ == other.width_) && values_ == other.values_;
    }

private:
    std::size_t rows_ = 0;
    std::size_t width_ = 0;
    std::vector<float> values_;
};

} // namespace murmurik

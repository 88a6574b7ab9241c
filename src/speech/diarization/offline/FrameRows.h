#pragma once
// A window's frames as rows of one width ([frame][class] or [frame][local speaker]), kept in one block: a
// decoded hour holds about a million of them, and a vector per row costs an allocation each.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>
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

    // Rows whose values are left unset, for a writer that sets every one: the zeros would only be overwritten.
    static FrameRows unfilled(std::size_t rows, std::size_t width)
    {
        FrameRows made;
        made.rows_ = rows;
        made.width_ = width;
        made.values_.resize(rows * width);
        return made;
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
    // Makes the elements that resize() adds without a value, as `new float` does.
    template <typename T>
    struct UnsetAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = UnsetAllocator<U>;
        };
        UnsetAllocator() = default;
        template <typename U>
        UnsetAllocator(const UnsetAllocator<U>&) noexcept
        {
        }
        template <typename U>
        void construct(U* at) noexcept
        {
            ::new (static_cast<void*>(at)) U;
        }
        template <typename U, typename... Arguments>
        void construct(U* at, Arguments&&... arguments)
        {
            ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
        }
    };

    std::size_t rows_ = 0;
    std::size_t width_ = 0;
    std::vector<float, UnsetAllocator<float>> values_;
};

} // namespace murmurik

/*
 * Tests FrameRows, which stores equal-width float rows in one contiguous buffer. Building it from
 * nested vectors pads each row with zeros to the widest one. operator[] yields a writable span
 * over a single row, values() exposes the whole buffer in row order, and equality compares the
 * rows as nested vectors would.
 */
#include "speech/diarization/offline/FrameRows.h"

#include <gtest/gtest.h>

#include <vector>

using namespace murmurik;

namespace {

using Nested = std::vector<std::vector<float>>;

// Copies a span into a vector so EXPECT_EQ can compare and print it.
std::vector<float> row(std::span<const float> values)
{
    return {values.begin(), values.end()};
}

} // namespace

TEST(FrameRows, NestedRowsKeepTheirValuesAndShorterOnesArePaddedWithZeros)
{
    const FrameRows rows(Nested{{1, 2, 3}, {4}, {}, {5, 6}});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.width(), 3u);
    EXPECT_EQ(row(rows[0]), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(row(rows[1]), (std::vector<float>{4, 0, 0}));
    EXPECT_EQ(row(rows[2]), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(row(rows[3]), (std::vector<float>{5, 6, 0}));
    EXPECT_EQ(row(rows.values()), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 0, 5, 6, 0}));
}

TEST(FrameRows, AWrittenRowChangesOnlyItself)
{
    FrameRows rows(3, 2, 0.5f);
    rows[1][0] = 1;
    EXPECT_EQ(row(rows.values()), (std::vector<float>{0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f}));
    EXPECT_NE(rows, FrameRows(3, 2, 0.5f));
}

TEST(FrameRows, EqualityAsNestedRows)
{
    struct Case {
        FrameRows a, b;
        bool equal;
    };
    // FrameRows() equals a 0×3 store because neither has any rows. A 2×0 store holds two empty
    // rows, so it differs from 0×0.
    const Case cases[] = {
        {FrameRows(), FrameRows(0, 3), true},
        {FrameRows(Nested{{1, 2}}), FrameRows(Nested{{1, 2}}), true},
        {FrameRows(2, 0), FrameRows(0, 0), false},
        {FrameRows(Nested{{1, 2}}), FrameRows(Nested{{1}, {2}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);
}

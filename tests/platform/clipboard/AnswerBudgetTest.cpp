#include "platform/clipboard/AnswerBudget.h"

#include <gtest/gtest.h>

using parlane::platform::AnswerBudget;
using namespace std::chrono_literals;

namespace {

TEST(AnswerBudget, AnswersUntilSpentDropsWhileInDebtAndRefillsUpToTheCeiling)
{
    const AnswerBudget::Instant start{};
    AnswerBudget budget(start);
    // Small answers cost the floor: a flood of them runs out at the ceiling's worth.
    const auto smallAnswers = std::size_t(AnswerBudget::kCeilingBytes / AnswerBudget::kFloorBytes);
    for (std::size_t i = 0; i < smallAnswers; ++i) {
        ASSERT_TRUE(budget.admits(start)) << i;
        budget.charge(10);
    }
    EXPECT_FALSE(budget.admits(start)) << "the rest of the flood is dropped";
    EXPECT_TRUE(budget.admits(start + 1ms)) << "the refill lets the next one through";

    // A text larger than the ceiling still goes out, and its debt is paid back before anything else is answered.
    AnswerBudget large(start);
    ASSERT_TRUE(large.admits(start));
    large.charge(std::size_t(3 * AnswerBudget::kCeilingBytes));
    const double debtSeconds = 2 * AnswerBudget::kCeilingBytes / AnswerBudget::kBytesPerSecond;
    EXPECT_FALSE(large.admits(start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::duration<double>(debtSeconds * 0.99))));
    EXPECT_TRUE(large.admits(start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(debtSeconds * 1.01))));

    // A long quiet refills no further than the ceiling.
    AnswerBudget rested(start);
    ASSERT_TRUE(rested.admits(start + 1h));
    rested.charge(std::size_t(AnswerBudget::kCeilingBytes));
    EXPECT_FALSE(rested.admits(start + 1h));
}

} // namespace

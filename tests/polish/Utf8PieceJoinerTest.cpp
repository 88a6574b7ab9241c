#include "polish/Utf8PieceJoiner.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

TEST(Utf8PieceJoiner, CharacterSplitAcrossTokensComesOutWhole)
{
    Utf8PieceJoiner joiner;
    EXPECT_EQ(joiner.append("caf"), "caf");
    EXPECT_EQ(joiner.append("\xC3"), "");            // first byte of "é"
    EXPECT_EQ(joiner.append("\xA9 \xF0\x9F"), "é "); // the rest of "é", and half an emoji held back
    EXPECT_EQ(joiner.append("\xA6\x99!"), "🦙!");
    EXPECT_TRUE(joiner.empty());
}

TEST(Utf8PieceJoiner, InvalidBytesAreReplacedOnceFourAreHeldOrAtTheEnd)
{
    Utf8PieceJoiner joiner;
    EXPECT_EQ(joiner.append("\xFF"), "");
    EXPECT_EQ(joiner.append("abc"),
              "\xEF\xBF\xBD"
              "abc");
    EXPECT_EQ(joiner.append("\xE2\x82"), "");
    EXPECT_EQ(joiner.flush(), "\xEF\xBF\xBD"); // a cut-short sequence is one replacement
    EXPECT_EQ(replaceInvalidUtf8("a\xC0\xAFz"), "a\xEF\xBF\xBD\xEF\xBF\xBDz"); // overlong form
}

} // namespace
} // namespace parlane

// Our UTF-8 text in the older text targets: each holds the whole text or is refused.
#include "platform/clipboard/X11TextTargets.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

TEST(X11TextTargets, Latin1AndAsciiHoldTheWholeTextOrNothing)
{
    struct Case {
        const char* utf8;
        std::optional<std::string> latin1;
        std::optional<std::string> ascii;
    };
    const Case cases[] = {
        {"plain text\twith a tab\n", "plain text\twith a tab\n", "plain text\twith a tab\n"},
        {"", "", ""},
        {"caf\xc3\xa9 \xc2\xa0\xc3\xbf", std::string("caf\xe9 \xa0\xff"), std::nullopt},
        {"5 \xe2\x82\xac", std::nullopt, std::nullopt},      // the euro sign has no Latin-1 form
        {"\xe6\x97\xa5\xe6\x9c\xac", std::nullopt, std::nullopt},
        {"cut \xc3", std::nullopt, std::nullopt},            // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(latin1Of(c.utf8), c.latin1);
        EXPECT_EQ(asciiOf(c.utf8), c.ascii);
    }
}

TEST(X11TextTargets, CompoundTextKeepsLatin1AsItIsAndPutsEveryOtherCharacterInAUtf8Segment)
{
    static const std::string kBack = "\x1b%@\x1b(B\x1b-A";
    struct Case {
        std::string utf8;
        std::string compound;
    };
    const Case cases[] = {
        {"line one\n\tline two", "line one\n\tline two"},
        {"caf\xc3\xa9", "caf\xe9"},
        {"5 \xe2\x82\xac and \xe2\x82\xac\xe2\x82\xac.", "5 \x1b%G\xe2\x82\xac" + kBack + " and \x1b%G\xe2\x82\xac\xe2\x82\xac" +
                                                           kBack + "."},
        {"\xe6\x97\xa5", "\x1b%G\xe6\x97\xa5" + kBack},
        {"a\rb\x7f", "a\x1b%G\r" + kBack + "b\x1b%G\x7f" + kBack}, // controls compound text does not allow
        // A NUL separates a list's elements, each read from the initial state: never inside a segment.
        {std::string("\xe2\x82\xac\0\xe2\x82\xac", 7),
         "\x1b%G\xe2\x82\xac" + kBack + std::string(1, '\0') + "\x1b%G\xe2\x82\xac" + kBack},
        {std::string("caf\xc3\xa9\0\0!", 8), std::string("caf\xe9\0\0!", 7)},
        {"cut \xc3", "cut \x1b%G\xef\xbf\xbd" + kBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(compoundTextOf(c.utf8), c.compound);
    }
}

} // namespace

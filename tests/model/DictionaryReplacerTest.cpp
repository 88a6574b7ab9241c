/*
 * Table-driven checks of DictionaryReplacer::apply, which rewrites text through a list of
 * WordReplacement entries and returns the new text with per-entry hit counts, along with
 * recordHits and WordReplacement::hasSameSource. Each case builds its entries from the small E
 * spec and leaves unset options as nullopt, so the cases also pin down the entries' defaults. The
 * third argument to apply picks which pass runs. Later tests show that recorded hits accumulate on
 * the entries and that an edit to an entry shows up at the next call without rebuilding anything.
 */
#include "model/DictionaryReplacer.h"

#include <gtest/gtest.h>

using namespace parlane;

namespace {

// One entry spec. An option left as nullopt reaches the entry as nullopt, so the cases show the
// defaults: whole words only, case ignored, and the pass that apply runs with false.
struct E {
    std::string heard;
    std::string meant;
    std::optional<bool> whole = std::nullopt;
    std::optional<bool> caseSensitive = std::nullopt;
    std::optional<bool> before = std::nullopt;
};

std::vector<std::shared_ptr<WordReplacement>> entries(const std::vector<E>& specs)
{
    std::vector<std::shared_ptr<WordReplacement>> out;
    for (const E& s : specs) {
        // The constructor's fixed flags are followed by explicit setters for the three options E
        // carries, so each case controls exactly those three.
        auto entry = std::make_shared<WordReplacement>(s.heard, s.meant, true, false, true);
        entry->setWholeWordsOnly(s.whole);
        entry->setCaseSensitive(s.caseSensitive);
        entry->setApplyBeforePolishing(s.before);
        out.push_back(entry);
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<E> entries;
    std::string text;
    std::string expected;
};

} // namespace

TEST(DictionaryReplacer, ReplacesAsTheUserMeans)
{
    // Worked cases: in "taken occurrence wins", "New York" claims "York", so the overlapping "York
    // City" cannot match and the result is "NY City". In "output not searched again", "foo"
    // becomes "bar" and that new "bar" is left alone, while the "bar" that was already in the
    // input still becomes "baz".
    const std::vector<Case> cases = {
        {"whole word", {{"cat", "dog"}}, "the cat sat, cat (cat) cat", "the dog sat, dog (dog) dog"},
        {"not inside words", {{"cat", "dog"}}, "concatenate cats cat_food", "concatenate cats cat_food"},
        {"digits are word characters", {{"mp3", "MP3"}}, "mp3s", "mp3s"},
        {"inside words when asked", {{"cat", "dog", false}}, "concatenate", "condogenate"},
        {"metacharacters are literal", {{"a+b", "X"}}, "aab a+b", "aab X"},
        {"dot is literal", {{"a.b", "X"}}, "axb", "axb"},
        {"case ignored by default", {{"github", "GitHub"}}, "on Github today", "on GitHub today"},
        {"case sensitive", {{"github", "GitHub", std::nullopt, true}}, "on Github today", "on Github today"},
        {"taken occurrence wins", {{"New York", "NY"}, {"York City", "YC"}}, "New York City", "NY City"},
        {"longest wins (short first)", {{"New", "N"}, {"New York", "NYC"}}, "New York", "NYC"},
        {"longest wins (long first)", {{"New York", "NYC"}, {"New", "N"}}, "New York", "NYC"},
        {"earlier entry wins a tie", {{"cat", "dog"}, {"cat", "cow"}}, "cat cat", "dog dog"},
        {"touching occurrences", {{"ab", "X", false}, {"cd", "Y", false}}, "abcd", "XY"},
        {"output not searched again", {{"foo", "bar"}, {"bar", "baz"}}, "foo bar", "bar baz"},
        {"replacement is plain text", {{"cash", "$1\\"}}, "cash", "$1\\"},
        {"accented letters are word characters",
         {{"caf", "X"}, {"café", "coffee"}},
         "un café, cafés",
         "un coffee, cafés"},
        {"emoji are not", {{"cat", "dog"}}, "🎉cat🐱 🎉 cat", "🎉dog🐱 🎉 dog"},
        {"blank heard text never matches", {{"   ", "X", false}}, "a   b", "a   b"},
        {"blank replacement deletes", {{"um", "  "}}, "so um yes", "so  yes"},
        {"heard and meant are trimmed", {{" cat\n", " dog "}}, "a cat", "a dog"},
        {"entries set after polishing wait", {{"cat", "dog", std::nullopt, std::nullopt, false}}, "cat", "cat"},
        {"empty text", {{"cat", "dog"}}, "", ""},
    };
    for (const Case& c : cases) {
        // With false, this runs the pass for entries applied before polishing, which entries with
        // no pass set join.
        const auto result = DictionaryReplacer::apply(entries(c.entries), c.text, false);
        EXPECT_EQ(result.text, c.expected) << c.name;
    }
}

TEST(DictionaryReplacer, PassesChooseTheirEntries)
{
    // "one" has no pass set and "two" asks for the before-polishing pass, so both change with
    // false. "three" is set to after polishing and changes only in the call with true.
    const auto list = entries({{"one", "1"},
                               {"two", "2", std::nullopt, std::nullopt, true},
                               {"three", "3", std::nullopt, std::nullopt, false}});
    EXPECT_EQ(DictionaryReplacer::apply(list, "one two three", false).text, "1 2 three");
    EXPECT_EQ(DictionaryReplacer::apply(list, "one two three", true).text, "one two 3");
}

TEST(DictionaryReplacer, CountsHitsAndRecordsThem)
{
    // Both "cat" entries match the same three words, but the earlier entry wins each tie. Only
    // list[0] gets hits (3), and "bird" never matches, so hits holds a single key.
    const auto list = entries({{"cat", "dog"}, {"cat", "cow"}, {"bird", "fish"}});
    const auto result = DictionaryReplacer::apply(list, "cat, cat and cat", false);
    EXPECT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits.at(list[0]->id()), 3);

    // "bird" has no hits in the result, so recordHits must leave its unset count unset rather than
    // turn it into 0.
    list[2]->setHitCount(std::nullopt);
    const platform::TimePoint at{std::chrono::seconds(1'800'000'000)};
    // Recording the same result twice adds 3 each time, 0 + 3 + 3 = 6, and stamps the time that
    // was passed in.
    DictionaryReplacer::recordHits(result.hits, list, at);
    DictionaryReplacer::recordHits(result.hits, list, at);
    EXPECT_EQ(list[0]->hitCount(), 6);
    EXPECT_EQ(list[0]->lastMatchedAt(), at);
    // An entry with no hits keeps its count of 0 and gets no match time.
    EXPECT_EQ(list[1]->hitCount(), 0);
    EXPECT_EQ(list[1]->lastMatchedAt(), std::nullopt);
    EXPECT_EQ(list[2]->hitCount(), std::nullopt);

    EXPECT_TRUE(DictionaryReplacer::apply(list, "nothing here", false).hits.empty());
}

TEST(DictionaryReplacer, EditsTakeEffectAtTheNextCall)
{
    const auto list = entries({{"cat", "dog"}});
    // By default case is ignored, so "Cat" becomes "dog". Once case sensitivity is on, "cat" no
    // longer matches "Cat". Changing the heard word to "Cat" makes it match again.
    EXPECT_EQ(DictionaryReplacer::apply(list, "Cat", false).text, "dog");
    list[0]->setCaseSensitive(true);
    EXPECT_EQ(DictionaryReplacer::apply(list, "Cat", false).text, "Cat");
    list[0]->setOriginalWord("Cat");
    EXPECT_EQ(DictionaryReplacer::apply(list, "Cat", false).text, "dog");
}

TEST(WordReplacement, SameSourceIgnoresCaseUnlessBothAskForIt)
{
    // Source words are compared after trimming. Case counts only when both the entry's switch and
    // the argument ask for it. A blank source never equals anything, not even another blank one.
    WordReplacement entry("github", "GitHub", true, false, true);
    EXPECT_TRUE(entry.hasSameSource("  GitHub ", false));
    EXPECT_TRUE(entry.hasSameSource("GitHub", true)); // the entry's switch is off
    entry.setCaseSensitive(true);
    EXPECT_FALSE(entry.hasSameSource("GitHub", true));
    EXPECT_TRUE(entry.hasSameSource("github\n", true));
    entry.setCaseSensitive(std::nullopt);
    EXPECT_TRUE(entry.hasSameSource("GITHUB", true));
    EXPECT_FALSE(entry.hasSameSource("   ", false));
    // Case-insensitive comparison folds "ß" to "ss" here, so the two words compare equal even
    // though their lengths differ.
    EXPECT_TRUE(WordReplacement("Straße", "x", true, false, true).hasSameSource("STRASSE", false));
    EXPECT_FALSE(WordReplacement("  ", "x", true, false, true).hasSameSource("  ", false));
    EXPECT_EQ(WordReplacement(" a b \n", "x", true, false, true).trimmedOriginalWord(), "a b");
}

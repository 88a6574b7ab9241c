/*
 * Writes metadata-only GGUF files with hand-made vocabularies and expects ggufVocabularyFault to
 * return a fault text for each unsound one and nothing for sound ones. It checks both the path
 * overload and the byte-span overload. The second test changes one byte of the tiny model so two
 * tokens share a text. It then expects the check to flag it and LlamaSession to throw a load error
 * rather than end the process.
 */
#include "polish/GgufVocabularyCheck.h"
#include "polish/LlamaError.h"
#include "polish/LlamaSession.h"

#include "platform/files/FileOps.h"
#include "support/TempDir.h"
#include "support/polish/TinyQwen3Model.h"

#include <gguf.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace parlane {
namespace {

struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};

// A metadata-only GGUF holding a vocabulary made by `fill`.
std::filesystem::path writeVocabulary(const std::filesystem::path& file, const std::function<void(gguf_context*)>& fill)
{
    // Holding the context through the deleter frees it on return, even when the write expectation
    // fails.
    std::unique_ptr<gguf_context, GgufDeleter> gguf(gguf_init_empty());
    gguf_set_val_str(gguf.get(), "general.architecture", "qwen3");
    fill(gguf.get());
    // The last argument asks for metadata only, so the file holds key-value pairs and no tensor
    // data; every case rewrites the same path.
    EXPECT_TRUE(gguf_write_to_file(gguf.get(), file.c_str(), true));
    return file;
}

void setTokens(gguf_context* gguf, std::vector<const char*> texts)
{
    gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", texts.data(), texts.size());
}

void setTypes(gguf_context* gguf, const std::vector<int32_t>& types)
{
    gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
}

TEST(GgufVocabularyCheck, FaultsThatWouldStopLlamaAreFoundBeforeTheLoad)
{
    parlane::testing::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(gguf_context*)> fill;
        bool sound;
    } cases[] = {
        {"sound",
         [](gguf_context* g) {
             // The comma operator runs both setters in one statement; types 1 and 3 are accepted
             // for three tokens.
             setTokens(g, {"a", "b", "<|c|>"}), setTypes(g, {1, 1, 3});
         },
         true},
        {"no vocabulary", [](gguf_context*) {}, true},
        {"one text twice",
         [](gguf_context* g) {
             setTokens(g, {"a", "b", "a"});
         },
         false},
        {"types for fewer tokens",
         [](gguf_context* g) {
             // A type array shorter than the token array, a type of 7 and a type of -1 must each
             // be reported as a fault.
             setTokens(g, {"a", "b"}), setTypes(g, {1});
         },
         false},
        {"type past the last",
         [](gguf_context* g) {
             setTokens(g, {"a", "b"}), setTypes(g, {1, 7});
         },
         false},
        {"negative type",
         [](gguf_context* g) {
             setTokens(g, {"a", "b"}), setTypes(g, {-1, 1});
         },
         false},
        {"scores of another kind",
         [](gguf_context* g) {
             // The token texts are fine here; only the scores array has int32 elements.
             setTokens(g, {"a", "b"});
             const int32_t scores[] = {0, 0};
             gguf_set_arr_data(g, "tokenizer.ggml.scores", GGUF_TYPE_INT32, scores, 2);
         },
         false},
        {"tokens that are no texts",
         [](gguf_context* g) {
             const int32_t tokens[] = {1, 2};
             gguf_set_arr_data(g, "tokenizer.ggml.tokens", GGUF_TYPE_INT32, tokens, 2);
         },
         false},
    };
    for (const auto& c : cases) {
        const auto file = writeVocabulary(dir / "vocabulary.gguf", c.fill);
        // An empty result means sound; on a mismatch the fault text is printed beside the case
        // name.
        EXPECT_EQ(!ggufVocabularyFault(file), c.sound) << c.name << ": " << ggufVocabularyFault(file).value_or("");
        const auto bytes = platform::readFile(file).value_or("");
        // The byte-span overload must reach the same verdict as the path overload for the same
        // contents.
        EXPECT_EQ(!ggufVocabularyFault(std::as_bytes(std::span(bytes))), c.sound) << c.name;
    }
    // A missing file and bytes that merely begin with the GGUF magic are both faults.
    EXPECT_TRUE(ggufVocabularyFault(dir / "missing.gguf"));
    const std::string junk = "GGUF but not really";
    EXPECT_TRUE(ggufVocabularyFault(std::as_bytes(std::span(junk))));
}

// The tiny model with one byte changed: the second token's text ("\"") becomes the first one's ("!").
TEST(GgufVocabularyCheck, ATokenTextTwiceFailsTheLoadInsteadOfTheProcess)
{
    parlane::testing::TempDir dir;
    std::string bytes = platform::readFile(parlane::testing::tinyQwen3Model()).value_or("");
    // The explicit length of 18 keeps the embedded zero bytes, where the const char* constructor
    // alone would stop at the first one.
    const std::string firstTwo = std::string("\x01\0\0\0\0\0\0\0!\x01\0\0\0\0\0\0\0\"", 18);
    const auto at = bytes.find(firstTwo);
    ASSERT_NE(at, std::string::npos);
    // The last byte of the match is the second token's text.
    bytes[at + firstTwo.size() - 1] = '!';
    const auto edited = dir / "edited.gguf";
    platform::writeFileAtomically(edited, bytes);

    EXPECT_TRUE(ggufVocabularyFault(edited));
    // The untouched model passes, so the fault found above comes from the single edited byte.
    EXPECT_FALSE(ggufVocabularyFault(parlane::testing::tinyQwen3Model()));
    try {
        LlamaSession session(edited, LocalModelParameters::polish(), LlamaSession::FinalStage::greedy, 8);
        ADD_FAILURE() << "the edited model loaded";
    } catch (const LlamaError& error) {
        // The error names only the file, not its folder.
        EXPECT_EQ(error, LlamaError::modelLoadFailed("edited.gguf"));
    }
}

} // namespace
} // namespace parlane

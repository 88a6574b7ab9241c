// The dependency cache's llama.cpp links and its tokenizer round-trips text.
#include "polish/LlamaBackend.h"

#include <gtest/gtest.h>
#include <llama-cpp.h>

#include <string>
#include <vector>

namespace {

TEST(LlamaSmoke, Qwen2VocabularyRoundTripsText)
{
    parlane::ensureLlamaBackend();
    auto params = llama_model_default_params();
    // Loads only the vocabulary, without weights, which is all that tokenizing needs.
    params.vocab_only = true;
    llama_model_ptr model(llama_model_load_from_file(PARLANE_LLAMA_VOCAB_QWEN2, params));
    ASSERT_NE(model, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(model.get());

    const std::string text = "Hello, world";
    std::vector<llama_token> tokens(64);
    // No special tokens are added, while special markers in the text would be parsed; 64 slots are
    // ample for this text.
    int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false, true);
    ASSERT_GT(n, 0);
    tokens.resize(n);

    std::string back(256, '\0');
    // Special tokens are neither removed nor rendered, so the round trip must give back the text
    // byte for byte.
    int len = llama_detokenize(vocab, tokens.data(), n, back.data(), int(back.size()), false, false);
    ASSERT_GT(len, 0);
    back.resize(len);
    EXPECT_EQ(back, text);
}

} // namespace

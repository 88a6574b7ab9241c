/*
 * Builds a small Qwen3-architecture GGUF file for llama.cpp tests: tokenizer metadata is copied
 * from a vocabulary GGUF, the architecture keys come from TinyQwen3Shape, and planTensors lists
 * every weight tensor with its dimensions. Each tensor is filled from a seeded shift-and-xor
 * generator (norm weights with 1.0) in fp16, and writeSuccessors can then rewrite embedding and
 * output rows so chosen tokens predict chosen successors. tinyQwen3Model writes one such file per
 * process, once, and removes its folder when the process exits.
 */
#include "support/polish/TinyQwen3Model.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace parlane::testing {
namespace {

// These deleters free the gguf and ggml contexts on each early return of writeTinyQwen3Model.
struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GgmlDeleter {
    void operator()(ggml_context* context) const { ggml_free(context); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufDeleter>;
using GgmlPtr = std::unique_ptr<ggml_context, GgmlDeleter>;

// One tensor to create: a norm becomes a 1-D f32 tensor of `columns` values, any other a 2-D f16
// tensor of rows by columns.
struct TensorPlan {
    std::string name;
    int64_t rows;    // ne[1]; 1 for vectors
    int64_t columns; // ne[0]
    bool norm;
};

std::vector<TensorPlan> planTensors(const TinyQwen3Shape& shape, int64_t vocabularySize)
{
    const int64_t embd = shape.embedding;
    // With the default shape headDim is 64 / 4 = 16, so q is 16 × 4 = 64 and kv is 16 × 2 = 32,
    // making attn_k and attn_v 32 rows of 64 columns. A nonzero shape.headDim replaces the
    // division, which otherwise needs heads above zero.
    const int64_t headDim = shape.headDim ? shape.headDim : embd / shape.heads;
    const int64_t q = headDim * shape.heads;
    const int64_t kv = headDim * shape.kvHeads;
    std::vector<TensorPlan> plan{
        {"token_embd.weight", vocabularySize, embd, false},
        {"output_norm.weight", 1, embd, true},
        // Untied: with the embedding as output matrix a random model mostly repeats its last token.
        {"output.weight", vocabularySize, embd, false},
    };
    // Each layer adds eleven tensors, so the default two layers give 22, plus the three above for
    // 25 in all.
    for (uint32_t layer = 0; layer < shape.layers; ++layer) {
        const std::string blk = "blk." + std::to_string(layer) + ".";
        plan.push_back({blk + "attn_norm.weight", 1, embd, true});
        plan.push_back({blk + "attn_q.weight", q, embd, false});
        plan.push_back({blk + "attn_k.weight", kv, embd, false});
        plan.push_back({blk + "attn_v.weight", kv, embd, false});
        // The output projection maps q back to embd, so its dimensions are attn_q's swapped.
        plan.push_back({blk + "attn_output.weight", embd, q, false});
        plan.push_back({blk + "attn_q_norm.weight", 1, headDim, true});
        plan.push_back({blk + "attn_k_norm.weight", 1, headDim, true});
        plan.push_back({blk + "ffn_norm.weight", 1, embd, true});
        plan.push_back({blk + "ffn_gate.weight", shape.feedForward, embd, false});
        plan.push_back({blk + "ffn_up.weight", shape.feedForward, embd, false});
        plan.push_back({blk + "ffn_down.weight", embd, shape.feedForward, false});
    }
    return plan;
}

// Makes each token's successor win the logits by a wide margin: the token's embedding outweighs everything the
// random layers add to the residual stream, and the successor's output row points along that embedding.
bool writeSuccessors(ggml_context* tensors, const std::vector<TokenSuccessor>& successors)
{
    // Both tensors must already hold f16 data of vocabulary-sized rows, as writeTinyQwen3Model
    // creates them before calling here.
    ggml_tensor* embedding = ggml_get_tensor(tensors, "token_embd.weight");
    ggml_tensor* output = ggml_get_tensor(tensors, "output.weight");
    const int64_t width = embedding->ne[0];
    const int64_t rows = embedding->ne[1];
    std::vector<int32_t> seen;
    for (const auto& [token, next] : successors) {
        // Every token and successor must be a row of the embedding, and a token may appear only
        // once, so each embedding row is rescaled once from its random values. All pairs are
        // checked before any row is written, so a rejected list leaves the tensors unchanged; a
        // successor may repeat.
        if (token < 0 || next < 0 || token >= rows || next >= rows || std::ranges::count(seen, token) > 0)
            return false;
        seen.push_back(token);
    }
    std::vector<float> row(size_t(width), 0.0f);
    auto rowOf = [width](ggml_tensor* t, int64_t r) { return static_cast<ggml_fp16_t*>(t->data) + r * width; };
    for (const auto& [token, next] : successors) {
        // The row is read as f32 from the still-random embedding, and its root mean square sets
        // the scale of both writes.
        ggml_fp16_to_fp32_row(rowOf(embedding, token), row.data(), width);
        double squares = 0;
        for (const float v : row)
            squares += double(v) * v;
        const auto rms = float(std::sqrt(squares / double(width)));
        // A row of zeros has no direction to scale.
        if (rms == 0)
            return false;
        // The embedding at a root mean square of 1000, against a few hundred from the layers; the successor's
        // logit about 500, against about 70 for the largest random row.
        std::vector<float> scaled(row.size());
        // The output row is made from the unscaled row first, because the next transform
        // overwrites `row` in place.
        std::ranges::transform(row, scaled.begin(), [rms](float v) { return v / rms * 0.5f; });
        ggml_fp32_to_fp16_row(scaled.data(), rowOf(output, next), width);
        // Dividing by rms gives a root mean square of 1, and the factor raises it to 1000.
        std::ranges::transform(row, row.begin(), [rms](float v) { return v / rms * 1000.0f; });
        ggml_fp32_to_fp16_row(row.data(), rowOf(embedding, token), width);
    }
    return true;
}

} // namespace

bool writeTinyQwen3Model(const std::filesystem::path& destination, const std::filesystem::path& vocabularyFile,
                         uint32_t seed, const TinyQwen3Shape& shape, const std::vector<TokenSuccessor>& successors)
{
    // no_alloc is true, so only the vocabulary's metadata is read, not its tensor data.
    GgufPtr vocabulary{gguf_init_from_file(vocabularyFile.c_str(), gguf_init_params{true, nullptr})};
    if (!vocabulary)
        return false;
    const int64_t tokensKey = gguf_find_key(vocabulary.get(), "tokenizer.ggml.tokens");
    if (tokensKey < 0)
        return false;
    // The token array's length sets the rows of both the embedding and the output tensor.
    const auto vocabularySize = int64_t(gguf_get_arr_n(vocabulary.get(), tokensKey));

    GgufPtr out{gguf_init_empty()};
    // Every key is copied first; the loop below drops the non-tokenizer ones.
    gguf_set_kv(out.get(), vocabulary.get());
    // Keep only the tokenizer; the architecture and its figures are ours.
    for (int64_t i = gguf_get_n_kv(out.get()) - 1; i >= 0; --i) {
        // The loop walks down from the last index because removing a key shifts the indices above
        // it.
        const std::string key = gguf_get_key(out.get(), i);
        if (key.rfind("tokenizer.", 0) != 0)
            gguf_remove_key(out.get(), key.c_str());
    }
    // The chat template starts with "tokenizer." and so passes the filter; it is removed by name.
    gguf_remove_key(out.get(), "tokenizer.chat_template");
    gguf_set_val_str(out.get(), "general.architecture", "qwen3");
    gguf_set_val_str(out.get(), "general.name", "tiny-qwen3-test");
    gguf_set_val_u32(out.get(), "general.file_type", 1);
    gguf_set_val_u32(out.get(), "qwen3.context_length", shape.contextLength);
    gguf_set_val_u32(out.get(), "qwen3.embedding_length", shape.embedding);
    gguf_set_val_u32(out.get(), "qwen3.block_count", shape.layers);
    gguf_set_val_u32(out.get(), "qwen3.feed_forward_length", shape.feedForward);
    gguf_set_val_u32(out.get(), "qwen3.attention.head_count", shape.heads);
    gguf_set_val_u32(out.get(), "qwen3.attention.head_count_kv", shape.kvHeads);
    // The same default as planTensors, so the key and value lengths match the tensors' head
    // dimension.
    const uint32_t headDim = shape.headDim ? shape.headDim : shape.embedding / shape.heads;
    gguf_set_val_u32(out.get(), "qwen3.attention.key_length", headDim);
    gguf_set_val_u32(out.get(), "qwen3.attention.value_length", headDim);
    gguf_set_val_f32(out.get(), "qwen3.attention.layer_norm_rms_epsilon", 1e-6f);
    gguf_set_val_f32(out.get(), "qwen3.rope.freq_base", 1000000.0f);

    const auto plan = planTensors(shape, vocabularySize);
    // The pool size: each tensor's bytes plus 64 of slack, with ggml's per-tensor overhead added
    // below. At the default shape attn_q takes 64 × 64 × 2 + 64 = 8256 bytes, and a 64-value norm
    // 64 × 4 + 64 = 320.
    size_t bytes = 0;
    for (const auto& t : plan)
        bytes += size_t(t.rows * t.columns) * (t.norm ? sizeof(float) : sizeof(ggml_fp16_t)) + 64;
    // no_alloc is false, so each tensor's data lives in this context and is filled in place.
    GgmlPtr tensors{ggml_init(ggml_init_params{bytes + plan.size() * ggml_tensor_overhead(), nullptr, false})};
    if (!tensors)
        return false;

    // A cheap generator: the embedding alone holds ten million values.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    // Each call advances the state by three shifts and xors; the same seed gives the same
    // sequence, and so the same file.
    auto weight = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 24 bits over 2^24 lie in [0, 1); after the offset and factor a weight lies in
        // [-0.14, 0.14).
        return (float(state >> 40) / float(1ull << 24) - 0.5f) * 0.28f; // uniform, deviation about 0.08
    };
    // Made a piece at a time: a model of realistic size has tensors of a hundred million values.
    std::vector<float> values(size_t(1) << 20);
    // Tensors are created, filled and added to the file in plan order.
    for (const auto& t : plan) {
        ggml_tensor* tensor = t.norm ? ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, t.columns)
                                     : ggml_new_tensor_2d(tensors.get(), GGML_TYPE_F16, t.columns, t.rows);
        ggml_set_name(tensor, t.name.c_str());
        // Larger output values make the logits less flat.
        const float scale = t.name == "output.weight" ? 6.0f : 1.0f;
        const auto count = size_t(t.rows * t.columns);
        // Chunks of at most 2^20 values: a tensor of 2,500,000 values takes three passes, of
        // 1,048,576, 1,048,576 and 402,848.
        for (size_t at = 0; at < count; at += values.size()) {
            const size_t n = std::min(values.size(), count - at);
            // Norm weights are all 1, so the norms rescale nothing; with the factor 6 the output
            // weights lie in [-0.84, 0.84].
            for (size_t i = 0; i < n; ++i)
                values[i] = t.norm ? 1.0f : weight() * scale;
            if (t.norm)
                std::memcpy(static_cast<float*>(tensor->data) + at, values.data(), n * sizeof(float));
            else
                ggml_fp32_to_fp16_row(values.data(), static_cast<ggml_fp16_t*>(tensor->data) + at, int64_t(n));
        }
        gguf_add_tensor(out.get(), tensor);
    }
    // The file is written from the tensors' data, so the rows can still change here.
    if (!successors.empty() && !writeSuccessors(tensors.get(), successors))
        return false;
    // The false argument writes the tensor data along with the metadata.
    return gguf_write_to_file(out.get(), destination.c_str(), false);
}

const std::filesystem::path& tinyQwen3Model()
{
    // Set once under call_once, so concurrent first callers wait for a single write and all get
    // the same path.
    static std::filesystem::path path;
    static std::once_flag once;
    std::call_once(once, [] {
        std::error_code error;
        // The process id in the folder name keeps each test binary's file apart; errors land in
        // `error` rather than throwing.
        auto folder =
            std::filesystem::temp_directory_path(error) / ("parlane-tiny-qwen3-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder, error);
        path = folder / "tiny-qwen3.gguf";
        // The default seed 7 and shape, with no successors.
        if (!writeTinyQwen3Model(path, PARLANE_LLAMA_VOCAB_QWEN2)) {
            std::fprintf(stderr, "cannot write the tiny test model at %s\n", path.c_str());
            std::abort();
        }
        // Removed when the process ends, so parallel test binaries never share or leak a file.
        std::atexit([] {
            std::error_code ignored;
            // Errors are ignored at exit; the whole folder goes, not only the file.
            std::filesystem::remove_all(path.parent_path(), ignored);
        });
    });
    return path;
}

} // namespace parlane::testing

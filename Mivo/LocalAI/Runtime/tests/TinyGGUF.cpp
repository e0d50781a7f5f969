#include "TinyGGUF.hpp"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace mivo::testing {
namespace {

constexpr int kSpecialTokens = 3;  // <unk>, <s>, </s>
constexpr int kVocabulary = kSpecialTokens + 256;

struct GGUFDeleter {
  void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GGMLDeleter {
  void operator()(ggml_context* context) const { ggml_free(context); }
};

std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorShapes(const TinyGGUFShape& s) {
  const std::int64_t headSize = s.embedding / s.heads;
  const std::int64_t kv = headSize * s.kvHeads;
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> shapes = {
      {"token_embd.weight", {s.embedding, kVocabulary}},
      {"output_norm.weight", {s.embedding}},
      {"output.weight", {s.embedding, kVocabulary}},
  };
  for (int i = 0; i < s.layers; ++i) {
    const std::string block = "blk." + std::to_string(i) + ".";
    shapes.push_back({block + "attn_norm.weight", {s.embedding}});
    shapes.push_back({block + "attn_q.weight", {s.embedding, s.embedding}});
    shapes.push_back({block + "attn_k.weight", {s.embedding, kv}});
    shapes.push_back({block + "attn_v.weight", {s.embedding, kv}});
    shapes.push_back({block + "attn_output.weight", {s.embedding, s.embedding}});
    shapes.push_back({block + "ffn_norm.weight", {s.embedding}});
    shapes.push_back({block + "ffn_gate.weight", {s.embedding, s.feedForward}});
    shapes.push_back({block + "ffn_down.weight", {s.feedForward, s.embedding}});
    shapes.push_back({block + "ffn_up.weight", {s.embedding, s.feedForward}});
  }
  return shapes;
}

}  // namespace

std::int64_t tinyGGUFParameters(const TinyGGUFShape& shape) {
  std::int64_t total = 0;
  for (const auto& [name, dims] : tensorShapes(shape)) {
    std::int64_t count = 1;
    for (std::int64_t d : dims) count *= d;
    total += count;
  }
  return total;
}

void writeTinyGGUF(const std::filesystem::path& file, const TinyGGUFShape& shape) {
  if (shape.heads < 1 || shape.embedding % shape.heads != 0 || (shape.embedding / shape.heads) % 2 != 0 ||
      shape.kvHeads < 1 || shape.heads % shape.kvHeads != 0)
    throw std::invalid_argument("TinyGGUF: the head sizes do not divide the embedding");
  std::unique_ptr<gguf_context, GGUFDeleter> gguf(gguf_init_empty());
  gguf_context* g = gguf.get();
  gguf_set_val_str(g, "general.architecture", "llama");
  gguf_set_val_str(g, "general.name", "tiny random");
  gguf_set_val_u32(g, "general.alignment", 32);
  gguf_set_val_u32(g, "llama.context_length", static_cast<std::uint32_t>(shape.contextLength));
  gguf_set_val_u32(g, "llama.embedding_length", static_cast<std::uint32_t>(shape.embedding));
  gguf_set_val_u32(g, "llama.block_count", static_cast<std::uint32_t>(shape.layers));
  gguf_set_val_u32(g, "llama.feed_forward_length", static_cast<std::uint32_t>(shape.feedForward));
  gguf_set_val_u32(g, "llama.attention.head_count", static_cast<std::uint32_t>(shape.heads));
  gguf_set_val_u32(g, "llama.attention.head_count_kv", static_cast<std::uint32_t>(shape.kvHeads));
  gguf_set_val_u32(g, "llama.rope.dimension_count",
                   static_cast<std::uint32_t>(shape.embedding / shape.heads));
  gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
  gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
  gguf_set_val_u32(g, "llama.vocab_size", kVocabulary);

  std::vector<std::string> texts = {"<unk>", "<s>", "</s>"};
  std::vector<float> scores = {0.0f, 0.0f, 0.0f};
  std::vector<std::int32_t> types = {2, 3, 3};  // unknown, control, control
  char name[8];
  for (int byte = 0; byte < 256; ++byte) {
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    texts.emplace_back(name);
    scores.push_back(0.0f);
    types.push_back(6);  // byte
  }
  std::vector<const char*> textPointers;
  textPointers.reserve(texts.size());
  for (const std::string& text : texts) textPointers.push_back(text.c_str());
  gguf_set_val_str(g, "tokenizer.ggml.model", "llama");
  gguf_set_arr_str(g, "tokenizer.ggml.tokens", textPointers.data(), textPointers.size());
  gguf_set_arr_data(g, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
  gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  gguf_set_val_u32(g, "tokenizer.ggml.unknown_token_id", 0);
  gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", 1);
  gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", 2);
  gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", true);
  gguf_set_val_bool(g, "tokenizer.ggml.add_space_prefix", false);
  gguf_set_val_str(g, "tokenizer.chat_template", shape.chatTemplate.c_str());

  const auto shapes = tensorShapes(shape);
  std::size_t bytes = 0;
  for (const auto& [tensorName, dims] : shapes) {
    std::size_t count = 1;
    for (std::int64_t d : dims) count *= static_cast<std::size_t>(d);
    bytes += count * (shape.halfPrecision && dims.size() > 1 ? 2 : 4) + 256;
  }
  ggml_init_params params{bytes + shapes.size() * ggml_tensor_overhead() + 1024, nullptr, false};
  std::unique_ptr<ggml_context, GGMLDeleter> ggml(ggml_init(params));
  if (!ggml) throw std::runtime_error("TinyGGUF: no memory for the weights");

  std::mt19937 random(shape.seed);
  std::vector<float> row;
  for (const auto& [tensorName, dims] : shapes) {
    const bool matrix = dims.size() > 1;
    const ggml_type type = matrix && shape.halfPrecision ? GGML_TYPE_F16 : GGML_TYPE_F32;
    ggml_tensor* tensor = matrix ? ggml_new_tensor_2d(ggml.get(), type, dims[0], dims[1])
                                 : ggml_new_tensor_1d(ggml.get(), type, dims[0]);
    ggml_set_name(tensor, tensorName.c_str());
    const std::int64_t columns = dims[0];
    const std::int64_t rows = matrix ? dims[1] : 1;
    // Norm weights are 1; matrices are scaled so activations keep their size through the layers.
    std::normal_distribution<float> weight(0.0f, 1.0f / std::sqrt(static_cast<float>(columns)));
    row.resize(static_cast<std::size_t>(columns));
    for (std::int64_t r = 0; r < rows; ++r) {
      for (float& value : row) value = matrix ? weight(random) : 1.0f;
      // Zero rows score 0, below the best byte: "<unk>" and "<s>" are never chosen, "</s>" only
      // when the shape lets the answer end.
      if (tensorName == "output.weight" && r < kSpecialTokens && (shape.neverEnd || r != 2))
        for (float& value : row) value = 0.0f;
      if (type == GGML_TYPE_F16) {
        ggml_fp32_to_fp16_row(row.data(), static_cast<ggml_fp16_t*>(tensor->data) + r * columns, columns);
      } else {
        std::copy(row.begin(), row.end(), static_cast<float*>(tensor->data) + r * columns);
      }
    }
    gguf_add_tensor(g, tensor);
  }
  if (!gguf_write_to_file(g, file.c_str(), false))
    throw std::runtime_error("TinyGGUF: could not write " + file.string());
}

}  // namespace mivo::testing

// The XLM-RoBERTa text encoder, run in fp32 with the weights of an ONNX model file.
//
// `load` reads "config.json" and "onnx/model.onnx" (with its external data, memory-mapped) from a
// model folder, checks every weight's shape against the configuration, and refuses a model whose
// declared output is not the last hidden state or its first token (maybe divided by its length).
// `first_token` runs a batch of token-id sequences and returns each sequence's first-token output
// vector.
//
// Layer weights are copied at load into the layout of the encoder's matrix kernel (on
// processors with AVX-512, or AVX2 with FMA; elsewhere the products go to BLAS on the mapped
// weights).
//
// Threads: a loaded encoder is immutable; `first_token` may run on several threads at once (each
// call has a work space of its own; one is kept between calls for the next). A call spreads its
// work over the encoder's own threads (EncoderOptions::threads); a call that overlaps one running
// there runs on its caller's thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace mivo_embed {

// A model file or configuration that cannot be used; the message says what is wrong.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct EncoderConfig {
  std::int64_t vocab_size = 0;
  std::int64_t hidden_size = 0;
  std::int64_t num_attention_heads = 0;
  std::int64_t num_hidden_layers = 0;
  std::int64_t intermediate_size = 0;
  std::int64_t max_position_embeddings = 0;
  std::int64_t type_vocab_size = 1;
  std::int64_t pad_token_id = 1;
  float layer_norm_eps = 1e-5f;

  // Reads the model's "config.json"; a missing key, a non-positive size or a hidden size that the
  // heads do not divide is a ModelError.
  static EncoderConfig read(const std::filesystem::path& config_json);

  // Longest token sequence the position table can hold.
  std::size_t max_sequence() const;
};

struct EncoderOptions {
  std::size_t threads = 0;  // threads a batch runs on, the caller's included; 0: one per core it may use
};

class XlmRobertaEncoder {
 public:
  static XlmRobertaEncoder load(const std::filesystem::path& model_dir, const EncoderOptions& options = {});

  XlmRobertaEncoder(XlmRobertaEncoder&&) noexcept;
  XlmRobertaEncoder& operator=(XlmRobertaEncoder&&) noexcept;
  ~XlmRobertaEncoder();

  const EncoderConfig& config() const;
  std::size_t threads() const;

  // One vector of hidden_size floats per sequence: the encoder output at its first token. Each
  // sequence must be non-empty, at most max_sequence() long, with ids inside the vocabulary;
  // otherwise std::invalid_argument.
  std::vector<std::vector<float>> first_token(const std::vector<std::vector<std::int64_t>>& batch) const;

 private:
  struct Impl;
  explicit XlmRobertaEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivo_embed

// The float initializers of an ONNX model file, with external data memory-mapped read-only.
//
// The file is untrusted: every external-data reference must name a file beside the model, and its
// offset and length must lie inside that file and match the tensor's shape; anything else is a
// ModelError. Immutable once opened; safe to read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_embed/encoder.hpp"

namespace onnx {
class GraphProto;
}

namespace mivo_embed {

struct Tensor {
  const float* data = nullptr;
  std::vector<std::int64_t> dims;
  std::size_t count() const;
};

// A dense layer y = x·W + b. W is either [in, out] (as a MatMul operand) or [out, in] (as a stored
// layer weight); `transposed` says the latter.
struct DenseWeights {
  const float* weight = nullptr;
  const float* bias = nullptr;
  bool transposed = false;
};

class MappedFile;

class ModelWeights {
 public:
  static ModelWeights open(const std::filesystem::path& model_file);

  ModelWeights(ModelWeights&&) noexcept;
  ModelWeights& operator=(ModelWeights&&) noexcept;
  ~ModelWeights();

  // The float tensor of that name with exactly these dimensions, else ModelError.
  const float* tensor(std::string_view name, const std::vector<std::int64_t>& dims) const;

  // The dense layer `prefix` ("….query"): by its stored "prefix.weight" when present, else by the
  // MatMul whose result the graph adds to "prefix.bias".
  DenseWeights dense(const std::string& prefix, std::int64_t in, std::int64_t out) const;

  // Lets the pages of a mapped tensor's values leave this process's resident memory, for values
  // that have been copied elsewhere; a later read brings them back from the file. Values not
  // mapped from a file are left as they are.
  void release_pages(const float* data, std::size_t count) const;

  // The graph's nodes, outputs and integer initializers (its float weights are above).
  const onnx::GraphProto& structure() const { return *structure_; }

 private:
  ModelWeights();
  const Tensor* find(std::string_view name) const;

  std::map<std::string, Tensor, std::less<>> tensors_;
  std::vector<std::vector<float>> owned_;                       // inline or unaligned data
  std::map<std::string, std::shared_ptr<MappedFile>> mapped_;   // by file name
  std::map<std::string, std::string, std::less<>> added_to_;    // initializer -> other Add input
  std::map<std::string, std::string, std::less<>> matmul_rhs_;  // MatMul output -> its B input
  std::shared_ptr<const onnx::GraphProto> structure_;
};

}  // namespace mivo_embed

// Writes an encoder model folder (config.json, onnx/model.onnx with external data) of the given
// shape with random weights, so both runtimes of the benchmark run the very same file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace mivo_bench {

struct ModelShape {
  std::int64_t vocab = 8002;
  std::int64_t hidden = 1024;
  std::int64_t heads = 16;
  std::int64_t layers = 4;
  std::int64_t intermediate = 4096;
  std::int64_t max_positions = 8194;
  std::int64_t pad = 1;
  // The last layer computes only each sequence's first row (its query, attention output and
  // feed-forward; keys and values over every row), as our encoder does since pooling reads only
  // that row: both runtimes then do the same work. The output is [batch, 1, hidden].
  bool first_row_last_layer = true;
};

void make_model(const std::filesystem::path& dir, const ModelShape& shape);

}  // namespace mivo_bench

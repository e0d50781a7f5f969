// Row-wise steps of the encoder between its matrix products, in the processor's widest vectors.
//
// Threads: pure functions of their arguments; each writes only the rows it is given.
#pragma once

#include <cstddef>

#include "packed_gemm.hpp"

namespace mivo_embed {

// Each of `rows` rows of `width` values (row r at x + r * ld) becomes its softmax.
void softmax_rows(float* x, std::size_t rows, std::size_t width, std::size_t ld, Isa isa);

// x = LayerNorm(x + residual) · weight + bias over one row of `width` values; residual may be null.
void add_layer_norm(float* x, const float* residual, std::size_t width, const float* weight,
                    const float* bias, float eps, Isa isa);

}  // namespace mivo_embed

// What a matrix product does to each element of C after alpha·A·B: the bias, then GELU. Shared by
// the products' interface (packed_gemm.hpp) and the kernels behind it (gemm_kernels.hpp).
//
// Threads: a plain value.
#pragma once

namespace mivo_embed {

struct Epilogue {
  float alpha = 1.0f;
  const float* bias = nullptr;  // n values, added after alpha
  bool gelu = false;            // exact (erf) GELU after the bias
};

}  // namespace mivo_embed

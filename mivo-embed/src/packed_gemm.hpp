// Matrix products for the encoder: C = alpha·A·B (+ bias, then optionally GELU) with B packed
// once into column panels, so a layer weight is laid out for the kernel when the model loads and
// a product reads it straight through.
//
// Where the processor has AVX-512, or AVX2 with FMA, the products run on our own kernels; elsewhere
// B is kept as given and the product goes to BLAS (one thread: callers spread work over their own
// threads).
//
// Threads: a PackedMatrix is immutable once packed and may be read by any number of threads;
// `multiply` writes only the part of C it is given.
#pragma once

#include <cstddef>
#include <memory>

#include "gemm_epilogue.hpp"

namespace mivo_embed {

// Instruction sets in order: a processor that runs one runs those before it.
enum class Isa { kPortable, kAvx2, kAvx512 };

// The fastest instruction set this processor runs.
Isa best_isa();

// Whether this processor runs `isa`.
inline bool runs(Isa isa) { return static_cast<int>(isa) <= static_cast<int>(best_isa()); }

// The right-hand operand of a product, k rows by n columns. Element (r, c) of the source is at
// data[r * ld + c], or at data[c * ld + r] when `transposed`.
class PackedMatrix {
 public:
  PackedMatrix() = default;
  explicit PackedMatrix(Isa isa) : isa_(isa) {}

  // Lays out the source for the products below; reuses the buffer when it is large enough. With
  // the portable kernel the source is referenced, not copied, and must outlive the use.
  void pack(const float* data, std::size_t k, std::size_t n, std::size_t ld, bool transposed);

  Isa isa() const { return isa_; }
  std::size_t rows() const { return k_; }
  std::size_t columns() const { return n_; }
  // Columns per panel: the width of the kernel's tile.
  std::size_t panel_width() const { return isa_ == Isa::kAvx2 ? 16 : 32; }
  std::size_t panels() const { return (n_ + panel_width() - 1) / panel_width(); }

 private:
  friend struct GemmAccess;
  Isa isa_ = best_isa();
  std::size_t k_ = 0, n_ = 0;
  std::unique_ptr<float[], void (*)(float*)> packed_{nullptr, nullptr};
  std::size_t capacity_ = 0;
  const float* source_ = nullptr;  // the portable kernel's operand
  std::size_t ld_ = 0;
  bool transposed_ = false;
};

// Room for the rows of A that a product lays out for the kernel; one for each thread.
class GemmScratch {
 public:
  GemmScratch();
  float* data() const { return buffer_.get(); }

 private:
  std::unique_ptr<float[], void (*)(float*)> buffer_;
};

// C[rows × columns] = epilogue(A[rows × k] · B) for B's panels [panel_begin, panel_end); A's row r
// is at a + r * lda, C's at c + r * ldc. Rows and panels outside the range are left alone.
// `scratch` belongs to the calling thread.
void multiply(const float* a, std::size_t lda, std::size_t rows, const PackedMatrix& b,
              std::size_t panel_begin, std::size_t panel_end, float* c, std::size_t ldc,
              const Epilogue& epilogue, GemmScratch& scratch);

}  // namespace mivo_embed

// The stored passage vectors of one model, kept in memory between vector searches.
//
// Values are kept in IEEE half precision: 2 bytes per value (2 KiB for a 1024-value passage, half
// of the stored form). A half keeps 11 significant bits, so a score of unit vectors computed from
// it is within 2^-11 of the single-precision score (in practice about 1e-5); the search re-scores
// the hits it returns from the stored vectors. A set is tied to the store's own write counter and to
// SQLite's data version, which moves when another connection (another process, such as a re-index
// run beside the server, or a restore into the same file) commits; it is rebuilt when either moves.
//
// Threads: not synchronised; the store uses it under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mivo_server_store::store {

std::uint16_t to_half(float value);  // round to nearest, ties to even
float from_half(std::uint16_t half);

// Sum of q[i] * v[i] over n values, v in half precision.
float dot_half(const float* q, const std::uint16_t* v, std::size_t n);

struct VectorSet {
  std::string model;
  std::uint64_t generation = 0;   // the store's write counter when built
  std::int64_t data_version = 0;  // SQLite's data version when built
  bool over_budget = false;       // too large to keep: searches read the stored vectors instead
  struct Entry {
    std::int64_t chunk_id;
    std::size_t offset;
    std::size_t dim;
  };
  std::vector<Entry> entries;
  std::vector<std::uint16_t> values;

  std::size_t bytes() const { return entries.size() * sizeof(Entry) + values.size() * sizeof(std::uint16_t); }
  // Appends one stored vector (little-endian floats).
  void add(std::int64_t chunk_id, const void* blob, std::size_t dim);
};

}  // namespace mivo_server_store::store

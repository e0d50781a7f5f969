// The benchmark's made model: its shape, and a source pinning the files of a folder it was written
// to, so the program's loader takes it without reaching the hub.
#pragma once

#include <cstddef>
#include <filesystem>

#include "mivo_embed/hub.hpp"

namespace mivo_bench {

// Vectors as wide as the published model's; one thin layer and short inputs keep embedding a large
// library within minutes. Vector memory and scan cost depend on the width only.
constexpr std::size_t kMadeDim = 1024;
constexpr std::size_t kMadeMaxTokens = 64;

// Writes the model into <models>/bge-m3 and returns a source pinning its files.
mivo_embed::ModelSource write_made_model(const std::filesystem::path& models);
// A source pinning the files already in <models>/bge-m3.
mivo_embed::ModelSource pinned_made_model(const std::filesystem::path& models);

}  // namespace mivo_bench

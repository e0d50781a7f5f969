/*
 * Produces a model folder on disk and describes it as a source whose file digests and sizes are
 * taken from the bytes actually there. Writing ends by pinning, so both entry points return the
 * same description for the same folder.
 */
#include "made_source.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "../embed/make_model.hpp"

namespace fs = std::filesystem;

namespace mivo_bench {
namespace {

std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Holds the whole file in memory while hashing; an empty file still gets a valid digest.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !in.is_open()) throw std::runtime_error("cannot read " + path.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    // High half first: byte 0xAF becomes "af".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

mivo_embed::ModelSource write_made_model(const fs::path& models) {
  const fs::path dir = models / "bge-m3";
  ModelShape shape;
  shape.hidden = static_cast<std::int64_t>(kMadeDim);
  // Splits the width evenly: 1024 / 16 = 64 per head.
  shape.heads = 16;
  shape.layers = 1;
  shape.intermediate = 1024;
  // 64 tokens give 66 positions plus the pad value.
  shape.max_positions = static_cast<std::int64_t>(kMadeMaxTokens) + 2 + shape.pad;
  make_model(dir, shape);
  // Must precede pinning, which hashes this copy too; overwriting lets a rerun reuse the folder.
  fs::copy_file(MIVO_BENCH_TOKENIZER, dir / "tokenizer.json", fs::copy_options::overwrite_existing);
  return pinned_made_model(models);
}

mivo_embed::ModelSource pinned_made_model(const fs::path& models) {
  const fs::path dir = models / "bge-m3";
  mivo_embed::ModelSource source;
  source.name = "bge-m3";
  source.repo = "bench/made";
  source.revision = std::string(40, '0');
  source.dim = kMadeDim;
  source.max_tokens = kMadeMaxTokens;
  for (const char* name : {"config.json", "onnx/model.onnx", "onnx/model.onnx_data", "tokenizer.json"}) {
    // Hashing first makes a missing file throw "cannot read" before its size is asked for.
    source.files.push_back({name, file_sha256(dir / name)});
    source.expected_bytes += fs::file_size(dir / name);
  }
  return source;
}

}  // namespace mivo_bench

// The tiny test model as a pinned model source: its files' SHA-256 digests computed from the copy
// under tests/data, a made-up commit id, the large model's name.
#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "mivo_base/hex.hpp"
#include "mivo_embed/hub.hpp"

namespace mivo_embed_test {

inline const std::vector<std::string> kTinyFiles = {"onnx/model.onnx", "onnx/model.onnx_data",
                                                    "tokenizer.json", "config.json"};
inline const std::string kTinyRevision = "0123456789abcdef0123456789abcdef01234567";

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string hex_digest(const std::string& bytes, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr);
  return mivo_base::hex::encode(std::span<const std::uint8_t>(out, n));
}

inline mivo_embed::ModelSource tiny_source(const std::filesystem::path& model_dir) {
  mivo_embed::ModelSource s;
  s.name = "bge-m3";
  s.repo = "test/tiny";
  s.revision = kTinyRevision;
  s.dim = 32;
  s.expected_bytes = 10'000'000;
  s.max_tokens = 512;
  for (const auto& name : kTinyFiles)
    s.files.push_back({name, hex_digest(read_bytes(model_dir / name), EVP_sha256())});
  return s;
}

}  // namespace mivo_embed_test

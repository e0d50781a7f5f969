// Paths and reference outputs of the tiny model made by tests/data/make_tiny_model.py.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace mivo_embed_test {

inline std::filesystem::path data_dir() { return MIVO_EMBED_TEST_DATA; }
inline std::filesystem::path tiny_model_dir() { return data_dir() / "tiny"; }

inline const nlohmann::json& reference() {
  static const nlohmann::json ref = [] {
    std::ifstream in(data_dir() / "reference.json");
    return nlohmann::json::parse(in);
  }();
  return ref;
}

}  // namespace mivo_embed_test

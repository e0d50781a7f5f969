// Model files are outside input: each damaged variant of the tiny model must be refused with a
// ModelError before any weight is read.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <fstream>
#include <functional>

#include "mivo_embed/encoder.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "test_data.hpp"

namespace mivo_embed {
namespace {

namespace fs = std::filesystem;
using mivo_embed_test::tiny_model_dir;

struct Variant {
  const char* what;
  std::function<void(onnx::ModelProto&)> edit_model;
  std::function<void(const fs::path&)> edit_folder;
};

onnx::TensorProto& initializer(onnx::ModelProto& m, const std::string& name) {
  for (auto& t : *m.mutable_graph()->mutable_initializer())
    if (t.name() == name) return t;
  throw std::logic_error("no initializer " + name);
}

void set_external(onnx::TensorProto& t, const std::string& key, const std::string& value) {
  for (auto& kv : *t.mutable_external_data())
    if (kv.key() == key) kv.set_value(value);
}

TEST(ModelFileTest, DamagedModelsAreRefused) {
  const std::string word = "embeddings.word_embeddings.weight";
  const std::vector<Variant> variants = {
      {"location outside the folder",
       [&](auto& m) { set_external(initializer(m, word), "location", "../x"); },
       {}},
      {"absolute location",
       [&](auto& m) { set_external(initializer(m, word), "location", "/etc/passwd"); },
       {}},
      {"offset past the end", [&](auto& m) { set_external(initializer(m, word), "offset", "160000"); }, {}},
      {"huge offset",
       [&](auto& m) { set_external(initializer(m, word), "offset", "18446744073709551615"); },
       {}},
      {"offset not a number", [&](auto& m) { set_external(initializer(m, word), "offset", "12abc"); }, {}},
      {"length disagrees with shape",
       [&](auto& m) { set_external(initializer(m, word), "length", "4"); },
       {}},
      {"shape disagrees with config", [&](auto& m) { initializer(m, word).set_dims(1, 31); }, {}},
      {"negative dimension", [&](auto& m) { initializer(m, word).set_dims(0, -203); }, {}},
      {"missing layer weight",
       [&](auto& m) { initializer(m, "encoder.layer.1.output.dense.bias").set_name("renamed"); },
       {}},
      {"truncated data file",
       {},
       [](const fs::path& d) { fs::resize_file(d / "onnx/model.onnx_data", 1000); }},
      {"not a model", {}, [](const fs::path& d) { std::ofstream(d / "onnx/model.onnx") << "garbage"; }},
      {"config without sizes", {}, [](const fs::path& d) { std::ofstream(d / "config.json") << "{}"; }},
      {"config heads do not divide",
       {},
       [](const fs::path& d) {
         std::ofstream(d / "config.json")
             << R"({"vocab_size": 203, "hidden_size": 32, "num_attention_heads": 5,
           "num_hidden_layers": 2, "intermediate_size": 64, "max_position_embeddings": 516})";
       }},
  };
  const mivo_testing::TempDir temp("mivo-embed-model");
  const fs::path root = temp.path() / "model";
  for (const auto& v : variants) {
    fs::remove_all(root);
    fs::copy(tiny_model_dir(), root, fs::copy_options::recursive);
    if (v.edit_model) {
      onnx::ModelProto m;
      {
        std::ifstream in(root / "onnx/model.onnx", std::ios::binary);
        ASSERT_TRUE(m.ParseFromIstream(&in));
      }
      v.edit_model(m);
      std::ofstream out(root / "onnx/model.onnx", std::ios::binary | std::ios::trunc);
      m.SerializeToOstream(&out);
    }
    if (v.edit_folder) v.edit_folder(root);
    EXPECT_THROW(XlmRobertaEncoder::load(root), ModelError) << v.what;
  }
}

}  // namespace
}  // namespace mivo_embed

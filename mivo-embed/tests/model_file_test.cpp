// Model files are outside input: each damaged variant of the tiny model must be refused with a
// ModelError before any weight is read.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <fstream>
#include <functional>
#include <optional>

#include "mivo_embed/encoder.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "onnx_weights.hpp"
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

// Rewrites the model file of the folder `root` through `edit`; false when it cannot be read.
bool edit_graph(const fs::path& root, const std::function<void(onnx::ModelProto&)>& edit) {
  onnx::ModelProto m;
  {
    std::ifstream in(root / "onnx/model.onnx", std::ios::binary);
    if (!m.ParseFromIstream(&in)) return false;
  }
  edit(m);
  std::ofstream out(root / "onnx/model.onnx", std::ios::binary | std::ios::trunc);
  return m.SerializeToOstream(&out);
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
      ASSERT_TRUE(edit_graph(root, v.edit_model)) << v.what;
    }
    if (v.edit_folder) v.edit_folder(root);
    EXPECT_THROW(XlmRobertaEncoder::load(root), ModelError) << v.what;
  }
}

// The last hidden state: the output of the node that adds the last layer's final bias.
std::string hidden_state(const onnx::ModelProto& m) {
  for (const auto& n : m.graph().node())
    for (const auto& in : n.input())
      if (in == "encoder.layer.1.output.LayerNorm.bias") return n.output(0);
  throw std::logic_error("no final bias");
}

std::string add_node(onnx::ModelProto& m, const std::string& op, const std::vector<std::string>& inputs,
                     const std::string& output, std::optional<std::int64_t> axis = std::nullopt,
                     const std::vector<std::int64_t>& axes = {}) {
  auto* n = m.mutable_graph()->add_node();
  n->set_op_type(op);
  for (const auto& i : inputs) n->add_input(i);
  n->add_output(output);
  if (axis) {
    auto* a = n->add_attribute();
    a->set_name("axis");
    a->set_type(onnx::AttributeProto::INT);
    a->set_i(*axis);
  }
  if (!axes.empty()) {
    auto* a = n->add_attribute();
    a->set_name("axes");
    a->set_type(onnx::AttributeProto::INTS);
    for (const auto v : axes) a->add_ints(v);
  }
  return output;
}

std::string index_constant(onnx::ModelProto& m, const std::string& name, std::int64_t value) {
  auto* t = m.mutable_graph()->add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto::INT64);
  t->add_int64_data(value);
  return name;
}

void set_outputs(onnx::ModelProto& m, const std::vector<std::string>& names) {
  auto* outputs = m.mutable_graph()->mutable_output();
  outputs->Clear();
  for (const auto& n : names) outputs->Add()->set_name(n);
}

std::string first_token(onnx::ModelProto& m, const std::string& out, std::int64_t index = 0) {
  return add_node(m, "Gather", {hidden_state(m), index_constant(m, out + "_index", index)}, out, 1);
}

std::string mean_pooled(onnx::ModelProto& m, const std::string& out) {
  return add_node(m, "ReduceMean", {hidden_state(m)}, out, std::nullopt, {1});
}

TEST(ModelFileTest, DeclaredOutputMustBeWhatTheEncoderComputes) {
  struct Case {
    const char* what;
    std::function<void(onnx::ModelProto&)> edit;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"last hidden state alone", [](auto&) {}, true},
      {"first token as the sentence embedding",
       [](auto& m) { set_outputs(m, {first_token(m, "sentence_embedding")}); }, true},
      {"first token divided by its length",
       [](auto& m) {
         const auto cls = first_token(m, "cls");
         const auto norm = add_node(m, "ReduceL2", {cls}, "norm", std::nullopt, {-1});
         const auto floor = add_node(m, "Clip", {norm, "min"}, "norm_floor");
         set_outputs(m, {add_node(m, "Div", {cls, floor}, "dense_vecs")});
       },
       true},
      {"hidden state chosen by name over a mean",
       [](auto& m) { set_outputs(m, {mean_pooled(m, "mean"), hidden_state(m)}); }, true},
      {"mean pooling as the only output", [](auto& m) { set_outputs(m, {mean_pooled(m, "pooled")}); }, false},
      {"text_embeds comes first and is a mean",
       [](auto& m) { set_outputs(m, {hidden_state(m), mean_pooled(m, "text_embeds")}); }, false},
      {"two outputs, neither named",
       [](auto& m) { set_outputs(m, {first_token(m, "a"), mean_pooled(m, "b")}); }, false},
      {"second token", [](auto& m) { set_outputs(m, {first_token(m, "second", 1)}); }, false},
      {"an earlier layer's state",
       [](auto& m) {
         for (const auto& n : m.graph().node())
           for (const auto& in : n.input())
             if (in == "encoder.layer.0.output.LayerNorm.bias") return set_outputs(m, {n.output(0)});
       },
       false},
  };
  const mivo_testing::TempDir temp("mivo-embed-output");
  const fs::path root = temp.path() / "model";
  for (const auto& c : cases) {
    fs::remove_all(root);
    fs::copy(tiny_model_dir(), root, fs::copy_options::recursive);
    ASSERT_TRUE(edit_graph(root, c.edit)) << c.what;
    if (c.usable) {
      EXPECT_NO_THROW(XlmRobertaEncoder::load(root)) << c.what;
    } else {
      EXPECT_THROW(XlmRobertaEncoder::load(root), ModelError) << c.what;
    }
  }
}

TEST(ModelFileTest, ReleasedPagesReadBackFromTheFile) {
  const auto w = ModelWeights::open(tiny_model_dir() / "onnx" / "model.onnx");
  const float* table = w.tensor("embeddings.word_embeddings.weight", {203, 32});
  const std::vector<float> before(table, table + std::size_t{203} * 32);
  w.release_pages(table, before.size());
  EXPECT_EQ(std::vector<float>(table, table + before.size()), before);
}

}  // namespace
}  // namespace mivo_embed

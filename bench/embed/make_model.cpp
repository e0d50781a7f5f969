/*
 * Generates a random-weight transformer encoder as an ONNX graph, with its float weights in a side
 * file and a config.json describing the shape. make_model drives one GraphBuilder, whose calls
 * append nodes or initializers to the shared graph and return a tensor name that feeds later
 * calls. Call order therefore fixes the node order, the layout of the data file and which random
 * numbers a weight receives. The graph is serialized only after the last node has been given the
 * public output name.
 */
#include "make_model.hpp"

#include <onnx/onnx_pb.h>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace mivo_bench {
namespace {

namespace fs = std::filesystem;

// Builds the encoder graph node by node, writing every weight into one external data file.
class GraphBuilder {
 public:
  // Keeps references only, so the graph and the stream must outlive the builder.
  GraphBuilder(onnx::GraphProto& g, std::ofstream& data) : g_(g), data_(data) {}

  // Fills the tensor with base + scale * N(0, 1) and appends the raw floats to the data file; the
  // graph gets just the name, type, dims and where the bytes lie.
  std::string weight(const std::string& name, const std::vector<std::int64_t>& dims, float scale,
                     float base = 0.0f) {
    std::size_t count = 1;
    for (const auto d : dims) count *= static_cast<std::size_t>(d);
    std::vector<float> values(count);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    for (auto& v : values) v = base + scale * dist(rng_);
    // Must be read before the write, while the stream still stands at this tensor's first byte.
    // With the default shape the 8002 x 1024 word table takes 32,776,192 bytes, so the next weight
    // gets that offset.
    const auto offset = static_cast<std::uint64_t>(data_.tellp());
    data_.write(reinterpret_cast<const char*>(values.data()),
                static_cast<std::streamsize>(count * sizeof(float)));
    auto* t = g_.add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (const auto d : dims) t->add_dims(d);
    t->set_data_location(onnx::TensorProto::EXTERNAL);
    auto add_kv = [&](const char* k, const std::string& v) {
      auto* kv = t->add_external_data();
      kv->set_key(k);
      kv->set_value(v);
    };
    // ONNX resolves this relative to the model file's directory, so the two files have to stay
    // side by side.
    add_kv("location", "model.onnx_data");
    add_kv("offset", std::to_string(offset));
    add_kv("length", std::to_string(count * sizeof(float)));
    return name;
  }

  // The values live inside the graph. A single value still gives a tensor of shape [1], the rank
  // that Slice and Unsqueeze require for their axes.
  std::string ints(const std::string& name, const std::vector<std::int64_t>& values) {
    auto* t = g_.add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::INT64);
    t->add_dims(static_cast<std::int64_t>(values.size()));
    for (const auto v : values) t->add_int64_data(v);
    return name;
  }

  // No dims are added, which makes this a rank-0 tensor that broadcasts against whatever shape it
  // meets.
  std::string scalar(const std::string& name, float value) {
    auto* t = g_.add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    t->add_float_data(value);
    return name;
  }

  // Nested calls run the inner ones first, so producers are appended before their consumers, as
  // ONNX requires of a graph's node list. The returned name is the node's sole output.
  std::string op(const std::string& type, const std::vector<std::string>& inputs,
                 const std::vector<std::pair<std::string, std::int64_t>>& int_attrs = {},
                 const std::vector<std::pair<std::string, float>>& float_attrs = {},
                 const std::vector<std::int64_t>& perm = {}) {
    auto* n = g_.add_node();
    n->set_op_type(type);
    for (const auto& i : inputs) n->add_input(i);
    std::string out = type + "_" + std::to_string(counter_++);
    n->add_output(out);
    for (const auto& [k, v] : int_attrs) {
      auto* a = n->add_attribute();
      a->set_name(k);
      a->set_type(onnx::AttributeProto::INT);
      a->set_i(v);
    }
    for (const auto& [k, v] : float_attrs) {
      auto* a = n->add_attribute();
      a->set_name(k);
      a->set_type(onnx::AttributeProto::FLOAT);
      a->set_f(v);
    }
    if (!perm.empty()) {
      auto* a = n->add_attribute();
      a->set_name("perm");
      a->set_type(onnx::AttributeProto::INTS);
      for (const auto p : perm) a->add_ints(p);
    }
    return out;
  }

  // x·W + b with W stored as a MatMul operand, the way exported graphs keep it.
  std::string dense(const std::string& x, const std::string& prefix, std::int64_t in, std::int64_t out) {
    // Scaling by 1/sqrt(in) keeps the product's spread near that of x however wide the layer is;
    // for in = 1024 it is 1/32.
    const auto w =
        weight("onnx::MatMul_" + std::to_string(counter_++), {in, out}, 1.0f / std::sqrt(float(in)));
    const auto b = weight(prefix + ".bias", {out}, 0.02f);
    return op("Add", {op("MatMul", {x, w}), b});
  }

  // Gains are drawn around 1 and offsets around 0, so the layer stays close to a plain
  // normalization over the hidden axis.
  std::string norm(const std::string& x, const std::string& prefix, std::int64_t h) {
    const auto w = weight(prefix + ".weight", {h}, 0.05f, 1.0f);
    const auto b = weight(prefix + ".bias", {h}, 0.02f);
    return op("LayerNormalization", {x, w, b}, {{"axis", -1}}, {{"epsilon", 1e-5f}});
  }

 private:
  onnx::GraphProto& g_;
  std::ofstream& data_;
  std::mt19937 rng_{42};
  // Shared by node outputs and MatMul weight names, which keeps both unique within the graph.
  int counter_ = 0;
};

// Dims are symbolic names rather than sizes, so one model file accepts different batch sizes and
// sequence lengths.
void add_value_info(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* list, const std::string& name,
                    int type, const std::vector<std::string>& dims) {
  auto* v = list->Add();
  v->set_name(name);
  auto* t = v->mutable_type()->mutable_tensor_type();
  t->set_elem_type(type);
  for (const auto& d : dims) t->mutable_shape()->add_dim()->set_dim_param(d);
}

}  // namespace

void make_model(const fs::path& dir, const ModelShape& s) {
  fs::create_directories(dir / "onnx");
  std::ofstream data(dir / "onnx" / "model.onnx_data", std::ios::binary | std::ios::trunc);
  onnx::ModelProto model;
  model.set_ir_version(8);
  // LayerNormalization, which norm() emits, joined the standard operator set at 17.
  model.add_opset_import()->set_version(17);
  auto& g = *model.mutable_graph();
  g.set_name("encoder");
  GraphBuilder b(g, data);
  add_value_info(g.mutable_input(), "input_ids", onnx::TensorProto::INT64, {"batch", "sequence"});
  add_value_info(g.mutable_input(), "attention_mask", onnx::TensorProto::INT64, {"batch", "sequence"});

  // heads must divide hidden, or the reshape to heads x dh cannot hold all values; the defaults
  // give 1024 / 16 = 64.
  const auto h = s.hidden, heads = s.heads, dh = s.hidden / s.heads;
  const auto word = b.weight("embeddings.word_embeddings.weight", {s.vocab, h}, 0.5f);
  const auto pos_table = b.weight("embeddings.position_embeddings.weight", {s.max_positions, h}, 0.5f);
  const auto type_row = b.weight("embeddings.token_type_embeddings.weight", {1, h}, 0.5f);
  const auto pad = b.ints("pad_id", {s.pad});
  const auto not_pad = b.op("Cast", {b.op("Not", {b.op("Equal", {"input_ids", pad})})}, {{"to", 7}});
  const auto cumsum = b.op("CumSum", {not_pad, b.ints("axis1", {1})});
  // Real tokens count up from pad + 1 and padding stays at pad. With pad = 1, ids 0 57 2 1 1 give
  // the mask 1 1 1 0 0, sums 1 2 3 3 3, and positions 2 3 4 1 1. The longest usable sequence is
  // thus max_positions - pad - 1.
  const auto positions = b.op("Add", {b.op("Mul", {cumsum, not_pad}), pad});
  auto x = b.op(
      "Add",
      {b.op("Add", {b.op("Gather", {word, "input_ids"}), b.op("Gather", {pos_table, positions})}), type_row});
  x = b.norm(x, "embeddings.LayerNorm", h);

  const auto mask = b.op("Cast", {"attention_mask"}, {{"to", 1}});
  const auto mask4 = b.op("Unsqueeze", {mask, b.ints("axes12", {1, 2})});
  const auto one = b.scalar("one", 1.0f);
  // Attended tokens get 0 and masked ones a huge negative score that softmax turns into 0. The
  // value is finite because 0 times infinity would put NaN on the attended tokens. The [batch, 1,
  // 1, sequence] shape broadcasts over heads and query rows.
  const auto bias = b.op("Mul", {b.op("Sub", {one, mask4}), b.scalar("neg", -3.4e38f)});
  // A 0 copies the input's dimension, so the same constants serve full layers and the one-row
  // layer.
  const auto split_shape = b.ints("split_shape", {0, 0, heads, dh});
  const auto merge_shape = b.ints("merge_shape", {0, 0, h});
  const auto scale = b.scalar("scale", 1.0f / std::sqrt(static_cast<float>(dh)));
  const auto half = b.scalar("half", 0.5f);
  const auto root2 = b.scalar("root2", std::sqrt(2.0f));

  const auto first_start = b.ints("first_start", {0});
  const auto first_end = b.ints("first_end", {1});
  const auto token_axis = b.ints("token_axis", {1});
  for (std::int64_t i = 0; i < s.layers; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    // Rows whose output this layer computes: every row, or in a cut last layer the first.
    const bool cut = s.first_row_last_layer && i + 1 == s.layers;
    const auto rows = cut ? b.op("Slice", {x, first_start, first_end, token_axis}) : x;
    auto heads_of = [&](const std::string& t, const std::vector<std::int64_t>& perm) {
      return b.op("Transpose", {b.op("Reshape", {t, split_shape})}, {}, {}, perm);
    };
    const auto q = heads_of(b.dense(rows, p + "attention.self.query", h, h), {0, 2, 1, 3});
    // This perm also swaps the last two axes, giving [batch, heads, dh, sequence], so q times k
    // yields scores of [batch, heads, rows, sequence] without another Transpose.
    const auto k = heads_of(b.dense(x, p + "attention.self.key", h, h), {0, 2, 3, 1});
    const auto v = heads_of(b.dense(x, p + "attention.self.value", h, h), {0, 2, 1, 3});
    const auto scores = b.op("Add", {b.op("Mul", {b.op("MatMul", {q, k}), scale}), bias});
    const auto probs = b.op("Softmax", {scores}, {{"axis", -1}});
    const auto ctx =
        b.op("Reshape", {b.op("Transpose", {b.op("MatMul", {probs, v})}, {}, {}, {0, 2, 1, 3}), merge_shape});
    // The residual adds rows, not x: in a cut layer x would broadcast the single row back to the
    // full sequence.
    const auto attended = b.norm(b.op("Add", {b.dense(ctx, p + "attention.output.dense", h, h), rows}),
                                 p + "attention.output.LayerNorm", h);
    const auto mid = b.dense(attended, p + "intermediate.dense", h, s.intermediate);
    // Exact GELU, 0.5 * m * (1 + erf(m / sqrt(2))); an input of 1 gives about 0.841.
    const auto gelu =
        b.op("Mul", {b.op("Mul", {mid, half}), b.op("Add", {one, b.op("Erf", {b.op("Div", {mid, root2})})})});
    x = b.norm(b.op("Add", {b.dense(gelu, p + "output.dense", s.intermediate, h), attended}),
               p + "output.LayerNorm", h);
  }
  // Renaming works because the last node added is the final norm and no other node reads its old
  // name.
  auto* last = g.mutable_node(g.node_size() - 1);
  last->set_output(0, "last_hidden_state");
  add_value_info(g.mutable_output(), "last_hidden_state", onnx::TensorProto::FLOAT,
                 {"batch", s.first_row_last_layer ? "first" : "sequence", "hidden"});

  std::ofstream out(dir / "onnx" / "model.onnx", std::ios::binary | std::ios::trunc);
  if (!model.SerializeToOstream(&out)) throw std::runtime_error("cannot write the benchmark model");
  // Repeats the graph's shape and norm()'s epsilon by hand, so a change to either belongs here
  // too.
  std::ofstream(dir / "config.json") << "{\"vocab_size\": " << s.vocab << ", \"hidden_size\": " << h
                                     << ", \"num_attention_heads\": " << heads
                                     << ", \"num_hidden_layers\": " << s.layers
                                     << ", \"intermediate_size\": " << s.intermediate
                                     << ", \"max_position_embeddings\": " << s.max_positions
                                     << ", \"type_vocab_size\": 1, \"pad_token_id\": " << s.pad
                                     << ", \"layer_norm_eps\": 1e-05, \"hidden_act\": \"gelu\"}\n";
}

}  // namespace mivo_bench

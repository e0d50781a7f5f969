#include "graph_output.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "mivo_embed/encoder.hpp"

namespace mivo_embed {
namespace {

// What a tensor is in terms of the encoder's output.
enum class Form { kHiddenStates, kFirstToken };

class Tracer {
 public:
  explicit Tracer(const onnx::GraphProto& g) {
    for (const auto& node : g.node())
      for (const auto& out : node.output()) producer_[out] = &node;
    for (const auto& t : g.initializer())
      if (t.data_type() == onnx::TensorProto::INT64) constants_[t.name()] = &t;
    for (const auto& node : g.node()) {
      if (node.op_type() != "Constant" || node.output_size() != 1) continue;
      for (const auto& a : node.attribute())
        if (a.name() == "value" && a.has_t() && a.t().data_type() == onnx::TensorProto::INT64)
          constants_[node.output(0)] = &a.t();
    }
  }

  const onnx::NodeProto* producer(const std::string& tensor) const {
    const auto it = producer_.find(tensor);
    return it == producer_.end() ? nullptr : it->second;
  }

  // The values of a constant int64 tensor, if `tensor` is one.
  std::optional<std::vector<std::int64_t>> ints(const std::string& tensor) const {
    const auto it = constants_.find(tensor);
    if (it == constants_.end()) return std::nullopt;
    const auto& t = *it->second;
    std::vector<std::int64_t> v(t.int64_data().begin(), t.int64_data().end());
    if (v.empty() && t.has_raw_data()) {
      v.resize(t.raw_data().size() / sizeof(std::int64_t));
      std::copy_n(t.raw_data().data(), v.size() * sizeof(std::int64_t), reinterpret_cast<char*>(v.data()));
    }
    return v;
  }

 private:
  std::map<std::string, const onnx::NodeProto*, std::less<>> producer_;
  std::map<std::string, const onnx::TensorProto*, std::less<>> constants_;
};

std::int64_t int_attribute(const onnx::NodeProto& node, std::string_view name, std::int64_t fallback) {
  for (const auto& a : node.attribute())
    if (a.name() == name && a.type() == onnx::AttributeProto::INT) return a.i();
  return fallback;
}

std::optional<std::vector<std::int64_t>> ints_attribute(const onnx::NodeProto& node, std::string_view name) {
  for (const auto& a : node.attribute())
    if (a.name() == name) return std::vector<std::int64_t>(a.ints().begin(), a.ints().end());
  return std::nullopt;
}

bool is_token_axis(std::int64_t axis) { return axis == 1 || axis == -2; }

class OutputCheck {
 public:
  OutputCheck(const onnx::GraphProto& g, std::string hidden) : tracer_(g), hidden_(std::move(hidden)) {}

  Form form(const std::string& tensor, int depth = 0) const {
    if (tensor == hidden_) return Form::kHiddenStates;
    const onnx::NodeProto* node = tracer_.producer(tensor);
    if (node == nullptr || depth > 32) refuse(tensor, "no node of the encoder produces it");
    const std::string& op = node->op_type();
    if ((op == "Identity" || op == "Cast") && node->input_size() >= 1) return form(node->input(0), depth + 1);
    if (op == "Gather" && node->input_size() == 2 && is_token_axis(int_attribute(*node, "axis", 0)) &&
        tracer_.ints(node->input(1)) == std::vector<std::int64_t>{0} &&
        form(node->input(0), depth + 1) == Form::kHiddenStates)
      return Form::kFirstToken;
    if (op == "Slice" && node->input_size() >= 4 &&
        tracer_.ints(node->input(1)) == std::vector<std::int64_t>{0} &&
        tracer_.ints(node->input(2)) == std::vector<std::int64_t>{1} && tracer_.ints(node->input(3)) &&
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): ints() of an input is the same each call
        tracer_.ints(node->input(3))->size() == 1 && is_token_axis(tracer_.ints(node->input(3))->front()) &&
        (node->input_size() < 5 || tracer_.ints(node->input(4)) == std::vector<std::int64_t>{1}) &&
        form(node->input(0), depth + 1) == Form::kHiddenStates)
      return Form::kFirstToken;
    if ((op == "Squeeze" || op == "Reshape" || op == "Flatten") && node->input_size() >= 1 &&
        form(node->input(0), depth + 1) == Form::kFirstToken)
      return Form::kFirstToken;  // one token per text: only its layout changes
    if (op == "Div" && node->input_size() == 2 && is_length_of(node->input(1), node->input(0)))
      return form(node->input(0), depth + 1);
    refuse(tensor, "it is computed by " + op + ", not taken from the last hidden state's first token");
  }

 private:
  // `divisor` is the Euclidean length of `x` along its last axis, maybe kept off zero.
  bool is_length_of(const std::string& divisor, const std::string& x, int depth = 0) const {
    const onnx::NodeProto* node = tracer_.producer(divisor);
    if (node == nullptr || depth > 8 || node->input_size() < 1) return false;
    const std::string& op = node->op_type();
    if (op == "Expand" || op == "Clip" || op == "Max" || op == "Add") {
      // A floor or an epsilon against division by zero.
      return std::any_of(node->input().begin(), node->input().end(),
                         [&](const std::string& in) { return is_length_of(in, x, depth + 1); });
    }
    if (op == "ReduceL2") return node->input(0) == x && reduces_last_axis(*node);
    if (op == "Sqrt") {
      const onnx::NodeProto* sum = tracer_.producer(node->input(0));
      if (sum == nullptr || sum->input_size() < 1 || !reduces_last_axis(*sum)) return false;
      if (sum->op_type() == "ReduceSumSquare") return sum->input(0) == x;
      const onnx::NodeProto* square =
          sum->op_type() == "ReduceSum" ? tracer_.producer(sum->input(0)) : nullptr;
      if (square == nullptr || square->input_size() != 2) return false;
      if (square->op_type() == "Mul") return square->input(0) == x && square->input(1) == x;
      return square->op_type() == "Pow" && square->input(0) == x;
    }
    return false;
  }

  bool reduces_last_axis(const onnx::NodeProto& node) const {
    auto axes = ints_attribute(node, "axes");
    if (!axes && node.input_size() >= 2) axes = tracer_.ints(node.input(1));
    return axes && axes->size() == 1 && (axes->front() == -1 || axes->front() == 1 || axes->front() == 2);
  }

  [[noreturn]] void refuse(const std::string& tensor, const std::string& why) const {
    throw ModelError("model output " + tensor + " cannot be computed here: " + why);
  }

  Tracer tracer_;
  std::string hidden_;
};

std::string chosen_output(const onnx::GraphProto& g) {
  if (g.output_size() == 1) return g.output(0).name();
  for (const char* name : {"text_embeds", "last_hidden_state", "sentence_embedding"})
    for (const auto& o : g.output())
      if (o.name() == name) return name;
  throw ModelError("model declares " + std::to_string(g.output_size()) +
                   " outputs and none is text_embeds, last_hidden_state or sentence_embedding");
}

}  // namespace

std::string declared_output(const onnx::GraphProto& graph, const std::string& hidden_state_bias) {
  std::vector<const onnx::NodeProto*> consumers;
  for (const auto& node : graph.node())
    if (std::find(node.input().begin(), node.input().end(), hidden_state_bias) != node.input().end())
      consumers.push_back(&node);
  if (consumers.size() != 1 || consumers.front()->output_size() < 1)
    throw ModelError("model has no single use of " + hidden_state_bias);
  const std::string name = chosen_output(graph);
  for (const auto& o : graph.output()) {
    if (o.name() != name || !o.type().tensor_type().has_shape()) continue;
    const int rank = o.type().tensor_type().shape().dim_size();
    if (rank != 2 && rank != 3)
      throw ModelError("model output " + name + " has " + std::to_string(rank) + " dimensions, not 2 or 3");
  }
  OutputCheck(graph, consumers.front()->output(0)).form(name);
  return name;
}

}  // namespace mivo_embed

#include "mivo_embed/encoder.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "onnx_weights.hpp"

namespace mivo_embed {
namespace {

using json = nlohmann::json;

std::int64_t positive(const json& config, const char* key) {
  if (!config.contains(key) || !config[key].is_number_integer() || config[key].get<std::int64_t>() <= 0)
    throw ModelError(std::string("model configuration needs a positive ") + key);
  return config[key].get<std::int64_t>();
}

// Runs fn(begin, end) over n rows of `width` values split across the machine's cores; work too
// small to pay for a thread stays on this one.
template <typename Fn>
void parallel_rows(std::size_t n, std::size_t width, Fn fn) {
  constexpr std::size_t kMinValuesPerThread = std::size_t{1} << 16;
  const std::size_t min_chunk =
      std::max<std::size_t>(1, kMinValuesPerThread / std::max<std::size_t>(1, width));
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts =
      std::min(cores, std::max<std::size_t>(1, n / std::max<std::size_t>(1, min_chunk)));
  if (parts <= 1) {
    fn(std::size_t{0}, n);
    return;
  }
  std::vector<std::jthread> workers;
  workers.reserve(parts - 1);
  const std::size_t step = (n + parts - 1) / parts;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t begin = std::min(n, p * step);
    const std::size_t end = std::min(n, begin + step);
    if (begin < end) workers.emplace_back([&fn, begin, end] { fn(begin, end); });
  }
  fn(std::size_t{0}, std::min(n, step));
}

// Rough work of one attention task, for deciding whether threads pay.
std::size_t longest_work(const std::vector<std::size_t>& lengths, std::size_t dh) {
  std::size_t longest = 1;
  for (const auto n : lengths) longest = std::max(longest, n);
  return longest * longest * dh;
}

struct Norm {
  const float* weight;
  const float* bias;
};

struct Layer {
  DenseWeights query, key, value, attention_out, intermediate, output;
  Norm attention_norm, output_norm;
};

// y[rows × out] = x[rows × in] · W + b. Rows are split over our own threads, each running a
// single-threaded product: BLAS's own thread pool spins while it waits, which wastes the cores as
// soon as the machine has other work.
void dense(const float* x, std::size_t rows, const DenseWeights& d, std::int64_t in, std::int64_t out,
           float* y) {
  const auto width = static_cast<std::size_t>(in * out);
  parallel_rows(rows, width, [&](std::size_t begin, std::size_t end) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, d.transposed ? CblasTrans : CblasNoTrans,
                static_cast<int>(end - begin), static_cast<int>(out), static_cast<int>(in), 1.0f,
                x + begin * static_cast<std::size_t>(in), static_cast<int>(in), d.weight,
                static_cast<int>(d.transposed ? in : out), 0.0f, y + begin * static_cast<std::size_t>(out),
                static_cast<int>(out));
    for (std::size_t r = begin; r < end; ++r) {
      float* row = y + r * static_cast<std::size_t>(out);
      for (std::int64_t c = 0; c < out; ++c) row[c] += d.bias[c];
    }
  });
}

// x = LayerNorm(x + residual), row by row.
void add_norm(float* x, const float* residual, std::size_t rows, std::int64_t width, const Norm& n,
              float eps) {
  parallel_rows(rows, static_cast<std::size_t>(width), [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      float* row = x + r * static_cast<std::size_t>(width);
      const float* res = residual ? residual + r * static_cast<std::size_t>(width) : nullptr;
      double sum = 0;
      for (std::int64_t c = 0; c < width; ++c) {
        if (res) row[c] += res[c];
        sum += row[c];
      }
      const double mean = sum / static_cast<double>(width);
      double var = 0;
      for (std::int64_t c = 0; c < width; ++c) var += (row[c] - mean) * (row[c] - mean);
      var /= static_cast<double>(width);
      const double inv = 1.0 / std::sqrt(var + static_cast<double>(eps));
      for (std::int64_t c = 0; c < width; ++c)
        row[c] = static_cast<float>((row[c] - mean) * inv) * n.weight[c] + n.bias[c];
    }
  });
}

}  // namespace

EncoderConfig EncoderConfig::read(const std::filesystem::path& config_json) {
  std::ifstream in(config_json);
  if (!in) throw ModelError("cannot read model configuration " + config_json.string());
  json j;
  try {
    j = json::parse(in);
  } catch (const json::exception& e) {
    throw ModelError(std::string("model configuration is not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw ModelError("model configuration is not a JSON object");
  EncoderConfig c;
  c.vocab_size = positive(j, "vocab_size");
  c.hidden_size = positive(j, "hidden_size");
  c.num_attention_heads = positive(j, "num_attention_heads");
  c.num_hidden_layers = positive(j, "num_hidden_layers");
  c.intermediate_size = positive(j, "intermediate_size");
  c.max_position_embeddings = positive(j, "max_position_embeddings");
  c.type_vocab_size = j.contains("type_vocab_size") ? positive(j, "type_vocab_size") : 1;
  if (j.contains("pad_token_id")) {
    if (!j["pad_token_id"].is_number_integer() || j["pad_token_id"].get<std::int64_t>() < 0)
      throw ModelError("model configuration has a bad pad_token_id");
    c.pad_token_id = j["pad_token_id"].get<std::int64_t>();
  }
  if (j.contains("layer_norm_eps")) {
    if (!j["layer_norm_eps"].is_number() || !(j["layer_norm_eps"].get<double>() > 0))
      throw ModelError("model configuration has a bad layer_norm_eps");
    c.layer_norm_eps = j["layer_norm_eps"].get<float>();
  }
  if (j.contains("hidden_act") && j["hidden_act"] != "gelu")
    throw ModelError("model activation is not supported: " + j["hidden_act"].dump());
  if (c.hidden_size % c.num_attention_heads != 0)
    throw ModelError("model hidden size is not a multiple of its attention heads");
  constexpr std::int64_t kLimit = std::int64_t{1} << 24;  // far above any real encoder
  for (const auto v :
       {c.vocab_size, c.hidden_size, c.intermediate_size, c.max_position_embeddings, c.type_vocab_size})
    if (v > kLimit) throw ModelError("model configuration is out of range");
  if (c.num_hidden_layers > 1024) throw ModelError("model configuration is out of range");
  if (c.pad_token_id >= c.vocab_size || c.pad_token_id + 2 > c.max_position_embeddings)
    throw ModelError("model configuration has a bad pad_token_id");
  return c;
}

std::size_t EncoderConfig::max_sequence() const {
  return static_cast<std::size_t>(max_position_embeddings - pad_token_id - 1);
}

struct XlmRobertaEncoder::Impl {
  Impl(EncoderConfig c, ModelWeights w) : config(c), weights(std::move(w)) {}

  EncoderConfig config;
  ModelWeights weights;
  const float* word = nullptr;
  const float* position = nullptr;
  const float* token_type = nullptr;
  Norm embedding_norm{};
  std::vector<Layer> layers;

  struct Workspace;
  std::size_t run_layer(const Layer& l, float* x, std::size_t rows, Workspace& w,
                        const std::vector<std::size_t>& starts, const std::vector<std::size_t>& lengths,
                        bool first_only) const;
};

XlmRobertaEncoder::XlmRobertaEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlmRobertaEncoder::XlmRobertaEncoder(XlmRobertaEncoder&&) noexcept = default;
XlmRobertaEncoder& XlmRobertaEncoder::operator=(XlmRobertaEncoder&&) noexcept = default;
XlmRobertaEncoder::~XlmRobertaEncoder() = default;

const EncoderConfig& XlmRobertaEncoder::config() const { return impl_->config; }

XlmRobertaEncoder XlmRobertaEncoder::load(const std::filesystem::path& model_dir) {
  // Products are spread over cores by the encoder itself (see `dense`).
  openblas_set_num_threads(1);
  auto impl = std::make_unique<Impl>(EncoderConfig::read(model_dir / "config.json"),
                                     ModelWeights::open(model_dir / "onnx" / "model.onnx"));
  const EncoderConfig& c = impl->config;
  const ModelWeights& w = impl->weights;
  const auto h = c.hidden_size;
  impl->word = w.tensor("embeddings.word_embeddings.weight", {c.vocab_size, h});
  impl->position = w.tensor("embeddings.position_embeddings.weight", {c.max_position_embeddings, h});
  impl->token_type = w.tensor("embeddings.token_type_embeddings.weight", {c.type_vocab_size, h});
  auto norm = [&](const std::string& prefix) {
    return Norm{w.tensor(prefix + ".weight", {h}), w.tensor(prefix + ".bias", {h})};
  };
  impl->embedding_norm = norm("embeddings.LayerNorm");
  for (std::int64_t i = 0; i < c.num_hidden_layers; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    Layer l;
    l.query = w.dense(p + "attention.self.query", h, h);
    l.key = w.dense(p + "attention.self.key", h, h);
    l.value = w.dense(p + "attention.self.value", h, h);
    l.attention_out = w.dense(p + "attention.output.dense", h, h);
    l.attention_norm = norm(p + "attention.output.LayerNorm");
    l.intermediate = w.dense(p + "intermediate.dense", h, c.intermediate_size);
    l.output = w.dense(p + "output.dense", c.intermediate_size, h);
    l.output_norm = norm(p + "output.LayerNorm");
    impl->layers.push_back(l);
  }
  return XlmRobertaEncoder(std::move(impl));
}

// Buffers of one forward pass, allocated once for all its layers and never zero-filled.
struct XlmRobertaEncoder::Impl::Workspace {
  Workspace(std::size_t rows, std::size_t h, std::size_t inner)
      : k(std::make_unique_for_overwrite<float[]>(rows * h)),
        v(std::make_unique_for_overwrite<float[]>(rows * h)),
        q(std::make_unique_for_overwrite<float[]>(rows * h)),
        context(std::make_unique_for_overwrite<float[]>(rows * h)),
        attended(std::make_unique_for_overwrite<float[]>(rows * h)),
        residual(std::make_unique_for_overwrite<float[]>(rows * h)),
        mid(std::make_unique_for_overwrite<float[]>(rows * inner)) {}
  std::unique_ptr<float[]> k, v, q, context, attended, residual, mid;
};

// One encoder layer over packed sequences (no padding rows: a padded position never changes the
// others, since the attention mask gives it zero weight). With `first_only` the layer produces
// only each sequence's first row, which is all the pooling reads. Writes its output rows to the
// front of x and returns their number.
std::size_t XlmRobertaEncoder::Impl::run_layer(const Layer& l, float* x, std::size_t rows, Workspace& w,
                                               const std::vector<std::size_t>& starts,
                                               const std::vector<std::size_t>& lengths,
                                               bool first_only) const {
  const auto h = static_cast<std::size_t>(config.hidden_size);
  const auto heads = static_cast<std::size_t>(config.num_attention_heads);
  const std::size_t dh = h / heads;
  const std::size_t batch = starts.size();
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  float* k = w.k.get();
  float* v = w.v.get();
  float* q = w.q.get();
  float* context = w.context.get();

  dense(x, rows, l.key, config.hidden_size, config.hidden_size, k);
  dense(x, rows, l.value, config.hidden_size, config.hidden_size, v);

  // Query rows: all rows, or each sequence's first row.
  const float* residual = x;
  std::size_t q_rows = rows;
  std::vector<std::size_t> q_start(starts), q_count(lengths);
  if (first_only) {
    for (std::size_t b = 0; b < batch; ++b) {
      std::copy_n(x + starts[b] * h, h, w.residual.get() + b * h);
      q_start[b] = b;
      q_count[b] = 1;
    }
    residual = w.residual.get();
    q_rows = batch;
  }
  dense(residual, q_rows, l.query, config.hidden_size, config.hidden_size, q);

  // One task per sequence and head, spread over the cores.
  parallel_rows(batch * heads, longest_work(lengths, dh), [&](std::size_t first, std::size_t last) {
    std::vector<float> scores;
    for (std::size_t task = first; task < last; ++task) {
      const std::size_t b = task / heads, hd = task % heads;
      const std::size_t n = lengths[b];
      const std::size_t m = q_count[b];
      scores.resize(m * n);
      const float* qh = q + q_start[b] * h + hd * dh;
      const float* kh = k + starts[b] * h + hd * dh;
      const float* vh = v + starts[b] * h + hd * dh;
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(m), static_cast<int>(n),
                  static_cast<int>(dh), scale, qh, static_cast<int>(h), kh, static_cast<int>(h), 0.0f,
                  scores.data(), static_cast<int>(n));
      for (std::size_t r = 0; r < m; ++r) {
        float* row = scores.data() + r * n;
        const float top = *std::max_element(row, row + n);
        float sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
          row[c] = std::exp(row[c] - top);
          sum += row[c];
        }
        for (std::size_t c = 0; c < n; ++c) row[c] /= sum;
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(m), static_cast<int>(dh),
                  static_cast<int>(n), 1.0f, scores.data(), static_cast<int>(n), vh, static_cast<int>(h),
                  0.0f, context + q_start[b] * h + hd * dh, static_cast<int>(h));
    }
  });

  float* attended = w.attended.get();
  dense(context, q_rows, l.attention_out, config.hidden_size, config.hidden_size, attended);
  add_norm(attended, residual, q_rows, config.hidden_size, l.attention_norm, config.layer_norm_eps);

  const auto inner = static_cast<std::size_t>(config.intermediate_size);
  float* mid = w.mid.get();
  dense(attended, q_rows, l.intermediate, config.hidden_size, config.intermediate_size, mid);
  parallel_rows(q_rows, inner * 8, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * inner; i < end * inner; ++i)
      mid[i] = 0.5f * mid[i] * (1.0f + std::erf(mid[i] * 0.70710678118654752f));
  });
  dense(mid, q_rows, l.output, config.intermediate_size, config.hidden_size, x);
  add_norm(x, attended, q_rows, config.hidden_size, l.output_norm, config.layer_norm_eps);
  return q_rows;
}

std::vector<std::vector<float>> XlmRobertaEncoder::first_token(
    const std::vector<std::vector<std::int64_t>>& batch) const {
  const Impl& m = *impl_;
  const EncoderConfig& c = m.config;
  const auto h = static_cast<std::size_t>(c.hidden_size);
  if (batch.empty()) return {};

  std::vector<std::size_t> starts, lengths;
  std::size_t rows = 0;
  for (const auto& seq : batch) {
    if (seq.empty() || seq.size() > c.max_sequence())
      throw std::invalid_argument("token sequence length is outside what the model takes");
    for (const auto id : seq)
      if (id < 0 || id >= c.vocab_size)
        throw std::invalid_argument("token id is outside the model vocabulary");
    starts.push_back(rows);
    lengths.push_back(seq.size());
    rows += seq.size();
  }

  // Embeddings: word + position + token type 0. Positions count non-padding tokens from pad + 1;
  // a padding id sits at position pad.
  std::vector<float> x(rows * h);
  for (std::size_t b = 0; b < batch.size(); ++b) {
    std::int64_t seen = 0;
    for (std::size_t t = 0; t < batch[b].size(); ++t) {
      const std::int64_t id = batch[b][t];
      const bool pad = id == c.pad_token_id;
      if (!pad) ++seen;
      const std::int64_t pos = pad ? c.pad_token_id : seen + c.pad_token_id;
      float* row = x.data() + (starts[b] + t) * h;
      const float* we = m.word + static_cast<std::size_t>(id) * h;
      const float* pe = m.position + static_cast<std::size_t>(pos) * h;
      for (std::size_t i = 0; i < h; ++i) row[i] = we[i] + pe[i] + m.token_type[i];
    }
  }
  add_norm(x.data(), nullptr, rows, c.hidden_size, m.embedding_norm, c.layer_norm_eps);

  Impl::Workspace work(rows, h, static_cast<std::size_t>(c.intermediate_size));
  for (std::size_t i = 0; i < m.layers.size(); ++i)
    rows = m.run_layer(m.layers[i], x.data(), rows, work, starts, lengths, i + 1 == m.layers.size());

  std::vector<std::vector<float>> out(batch.size());
  for (std::size_t b = 0; b < batch.size(); ++b) out[b].assign(x.begin() + b * h, x.begin() + (b + 1) * h);
  return out;
}

}  // namespace mivo_embed

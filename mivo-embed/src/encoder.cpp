#include "mivo_embed/encoder.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "graph_output.hpp"
#include "mivo_base/mutex.hpp"
#include "onnx_weights.hpp"
#include "packed_gemm.hpp"
#include "row_ops.hpp"
#include "work_pool.hpp"

namespace mivo_embed {
namespace {

using json = nlohmann::json;

std::int64_t positive(const json& config, const char* key) {
  if (!config.contains(key) || !config[key].is_number_integer() || config[key].get<std::int64_t>() <= 0)
    throw ModelError(std::string("model configuration needs a positive ") + key);
  return config[key].get<std::int64_t>();
}

struct Norm {
  const float* weight;
  const float* bias;
};

// A dense layer y = x·W + b, its weight packed for the products.
struct Dense {
  PackedMatrix weight;
  const float* bias = nullptr;
};

struct Layer {
  Dense query, key, value, attention_out, intermediate, output;
  Norm attention_norm, output_norm;
};

// Packs a layer's weight; a packed copy leaves the mapped original's pages to the file.
Dense packed(const ModelWeights& w, const DenseWeights& d, std::int64_t in, std::int64_t out) {
  Dense result;
  const auto k = static_cast<std::size_t>(in), n = static_cast<std::size_t>(out);
  result.weight.pack(d.weight, k, n, d.transposed ? k : n, d.transposed);
  result.bias = d.bias;
  if (result.weight.isa() != Isa::kPortable) w.release_pages(d.weight, k * n);
  return result;
}

// One product of a batch: out[rows × n] = epilogue(x[rows × k] · W).
struct Product {
  const float* x;
  std::size_t rows;
  const Dense* dense;
  float* out;
  bool gelu = false;
};

constexpr std::size_t kRowsPerTask = 96;
constexpr std::size_t kWeightBytesPerColumnTask = std::size_t{4} << 20;

// Runs the products on the pool, each cut into tiles of rows and column panels so that every
// thread has several to take, and as many as every other: with 22 tiles on 4 threads, two
// threads would idle through the last round. The threads take the tiles a column range at a
// time, every row of it before the next, so that the part of the weight they read stays in the
// shared cache (a whole feed-forward weight and its output would not).
void run_products(WorkPool& pool, std::vector<GemmScratch>& scratch,
                  std::initializer_list<Product> products) {
  struct Split {
    std::size_t row_tasks, panels_per_task, column_tasks;
  };
  std::vector<Split> splits;
  std::size_t total = 0;
  const std::size_t threads = pool.size();
  for (const Product& p : products) {
    const std::size_t row_tasks = std::max<std::size_t>(1, (p.rows + kRowsPerTask - 1) / kRowsPerTask);
    const std::size_t panels = p.dense->weight.panels();
    // Column tasks: enough for four tasks a thread, in a multiple that fills every round.
    const std::size_t step = std::max<std::size_t>(1, threads / std::gcd(row_tasks, threads));
    const std::size_t wanted =
        std::max<std::size_t>(1, ((4 * threads + row_tasks - 1) / row_tasks + step - 1) / step * step);
    const std::size_t panel_bytes = p.dense->weight.rows() * p.dense->weight.panel_width() * sizeof(float);
    const std::size_t per_task = std::max<std::size_t>(
        1, std::min((panels + wanted - 1) / wanted, kWeightBytesPerColumnTask / panel_bytes));
    const Split s{row_tasks, per_task, (panels + per_task - 1) / per_task};
    splits.push_back(s);
    total += s.row_tasks * s.column_tasks;
  }
  pool.run(total, [&](std::size_t task, std::size_t slot) {
    std::size_t i = 0;
    for (const Product& p : products) {
      const Split& s = splits[i++];
      const std::size_t count = s.row_tasks * s.column_tasks;
      if (task >= count) {
        task -= count;
        continue;
      }
      const std::size_t r0 = task % s.row_tasks * kRowsPerTask;
      const std::size_t p0 = task / s.row_tasks * s.panels_per_task;
      const std::size_t k = p.dense->weight.rows(), n = p.dense->weight.columns();
      multiply(p.x + r0 * k, k, std::min(kRowsPerTask, p.rows - r0), p.dense->weight, p0,
               p0 + s.panels_per_task, p.out + r0 * n, n, Epilogue{1.0f, p.dense->bias, p.gelu},
               scratch[slot]);
      return;
    }
  });
}

// x = LayerNorm(x + residual), row by row, rows spread over the pool.
void add_norm(WorkPool& pool, float* x, const float* residual, std::size_t rows, std::size_t width,
              const Norm& n, float eps, Isa isa) {
  constexpr std::size_t kRowsPerNormTask = 64;
  pool.run((rows + kRowsPerNormTask - 1) / kRowsPerNormTask, [&](std::size_t task, std::size_t) {
    for (std::size_t r = task * kRowsPerNormTask; r < std::min(rows, (task + 1) * kRowsPerNormTask); ++r)
      add_layer_norm(x + r * width, residual ? residual + r * width : nullptr, width, n.weight, n.bias, eps,
                     isa);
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
  Impl(EncoderConfig c, ModelWeights w, std::size_t threads)
      : config(c), weights(std::move(w)), pool(threads) {}

  EncoderConfig config;
  ModelWeights weights;
  struct Workspace;
  mutable WorkPool pool;
  mutable mivo_base::Mutex spare_mutex;
  mutable std::unique_ptr<Workspace> spare
      GUARDED_BY(spare_mutex);  // the last batch's work space, for the next one
  Isa isa = best_isa();
  const float* word = nullptr;
  const float* position = nullptr;
  const float* token_type = nullptr;
  Norm embedding_norm{};
  std::vector<Layer> layers;

  std::unique_ptr<Workspace> take_workspace() const;
  void give_back(std::unique_ptr<Workspace> w) const;
  std::size_t run_layer(const Layer& l, float* x, std::size_t rows, Workspace& w,
                        const std::vector<std::size_t>& starts, const std::vector<std::size_t>& lengths,
                        bool first_only) const;
};

// Buffers of a forward pass, never zero-filled, and each thread's attention scratch (grown to
// the longest sequence). Kept by the encoder between batches, so that a batch does not fault in
// fresh pages for every buffer.
struct XlmRobertaEncoder::Impl::Workspace {
  Workspace(std::size_t threads, Isa isa) {
    for (std::size_t t = 0; t < threads; ++t) attention.emplace_back(isa);
    gemm.resize(threads);
  }

  // Makes room for `rows` token rows.
  void reserve(std::size_t rows, std::size_t h, std::size_t inner) {
    if (rows <= capacity) return;
    for (auto* buffer : {&x, &k, &v, &q, &context, &attended, &residual})
      *buffer = std::make_unique_for_overwrite<float[]>(rows * h);
    mid = std::make_unique_for_overwrite<float[]>(rows * inner);
    capacity = rows;
  }

  std::size_t bytes(std::size_t h, std::size_t inner) const {
    std::size_t total = capacity * (7 * h + inner) * sizeof(float);
    for (const auto& a : attention) total += a.scores.capacity() * sizeof(float);
    return total;
  }

  std::size_t capacity = 0;
  std::unique_ptr<float[]> x, k, v, q, context, attended, residual, mid;

  struct Attention {
    explicit Attention(Isa isa) : keys(isa), values(isa) {}
    PackedMatrix keys, values;
    std::vector<float> scores;
  };
  std::vector<Attention> attention;  // by thread slot
  std::vector<GemmScratch> gemm;     // by thread slot
};

XlmRobertaEncoder::XlmRobertaEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlmRobertaEncoder::XlmRobertaEncoder(XlmRobertaEncoder&&) noexcept = default;
XlmRobertaEncoder& XlmRobertaEncoder::operator=(XlmRobertaEncoder&&) noexcept = default;
XlmRobertaEncoder::~XlmRobertaEncoder() = default;

const EncoderConfig& XlmRobertaEncoder::config() const { return impl_->config; }
std::size_t XlmRobertaEncoder::threads() const { return impl_->pool.size(); }

XlmRobertaEncoder XlmRobertaEncoder::load(const std::filesystem::path& model_dir,
                                          const EncoderOptions& options) {
  // Work is spread over the encoder's own threads; BLAS, where it is used, runs on the caller's.
  openblas_set_num_threads(1);
  auto impl = std::make_unique<Impl>(EncoderConfig::read(model_dir / "config.json"),
                                     ModelWeights::open(model_dir / "onnx" / "model.onnx"), options.threads);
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
  impl->layers.resize(static_cast<std::size_t>(c.num_hidden_layers));
  for (std::int64_t i = 0; i < c.num_hidden_layers; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    Layer& l = impl->layers[static_cast<std::size_t>(i)];
    l.query = packed(w, w.dense(p + "attention.self.query", h, h), h, h);
    l.key = packed(w, w.dense(p + "attention.self.key", h, h), h, h);
    l.value = packed(w, w.dense(p + "attention.self.value", h, h), h, h);
    l.attention_out = packed(w, w.dense(p + "attention.output.dense", h, h), h, h);
    l.attention_norm = norm(p + "attention.output.LayerNorm");
    l.intermediate =
        packed(w, w.dense(p + "intermediate.dense", h, c.intermediate_size), h, c.intermediate_size);
    l.output = packed(w, w.dense(p + "output.dense", c.intermediate_size, h), c.intermediate_size, h);
    l.output_norm = norm(p + "output.LayerNorm");
  }
  declared_output(w.structure(),
                  "encoder.layer." + std::to_string(c.num_hidden_layers - 1) + ".output.LayerNorm.bias");
  return XlmRobertaEncoder(std::move(impl));
}

std::unique_ptr<XlmRobertaEncoder::Impl::Workspace> XlmRobertaEncoder::Impl::take_workspace() const {
  {
    mivo_base::MutexLock lock(spare_mutex);
    if (spare) return std::move(spare);
  }
  return std::make_unique<Workspace>(pool.size(), isa);
}

// Keeps a work space for the next batch unless one is kept already or it is too large to hold
// on to between batches.
void XlmRobertaEncoder::Impl::give_back(std::unique_ptr<Workspace> w) const {
  constexpr std::size_t kLargestKept = std::size_t{512} << 20;
  if (w->bytes(static_cast<std::size_t>(config.hidden_size),
               static_cast<std::size_t>(config.intermediate_size)) > kLargestKept)
    return;
  mivo_base::MutexLock lock(spare_mutex);
  if (!spare) spare = std::move(w);
}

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
  run_products(pool, w.gemm, {{x, rows, &l.key, k}, {x, rows, &l.value, v}, {residual, q_rows, &l.query, q}});

  // One task per sequence and head: scores = softmax(q·kᵀ/√dh), context = scores·v, a block of
  // query rows at a time so that their scores stay in the core's cache.
  constexpr std::size_t kQueryRows = 96;
  pool.run(batch * heads, [&](std::size_t task, std::size_t slot) {
    const std::size_t b = task / heads, hd = task % heads;
    const std::size_t n = lengths[b];
    const std::size_t m = q_count[b];
    auto& scratch = w.attention[slot];
    const std::size_t block = std::min(m, kQueryRows);
    if (scratch.scores.size() < block * n) scratch.scores.resize(block * n);
    float* scores = scratch.scores.data();
    scratch.keys.pack(k + starts[b] * h + hd * dh, dh, n, h, true);
    scratch.values.pack(v + starts[b] * h + hd * dh, n, dh, h, false);
    for (std::size_t r0 = 0; r0 < m; r0 += block) {
      const std::size_t rows_now = std::min(block, m - r0);
      const std::size_t row = (q_start[b] + r0) * h + hd * dh;
      multiply(q + row, h, rows_now, scratch.keys, 0, scratch.keys.panels(), scores, n,
               Epilogue{scale, nullptr, false}, w.gemm[slot]);
      softmax_rows(scores, rows_now, n, n, isa);
      multiply(scores, n, rows_now, scratch.values, 0, scratch.values.panels(), context + row, h, Epilogue{},
               w.gemm[slot]);
    }
  });

  float* attended = w.attended.get();
  run_products(pool, w.gemm, {{context, q_rows, &l.attention_out, attended}});
  add_norm(pool, attended, residual, q_rows, h, l.attention_norm, config.layer_norm_eps, isa);

  float* mid = w.mid.get();
  run_products(pool, w.gemm, {{attended, q_rows, &l.intermediate, mid, true}});
  run_products(pool, w.gemm, {{mid, q_rows, &l.output, x}});
  add_norm(pool, x, attended, q_rows, h, l.output_norm, config.layer_norm_eps, isa);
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
  auto work = m.take_workspace();
  const auto inner = static_cast<std::size_t>(c.intermediate_size);
  work->reserve(rows, h, inner);
  float* x = work->x.get();
  m.pool.run(batch.size(), [&](std::size_t b, std::size_t) {
    std::int64_t seen = 0;
    for (std::size_t t = 0; t < batch[b].size(); ++t) {
      const std::int64_t id = batch[b][t];
      const bool pad = id == c.pad_token_id;
      if (!pad) ++seen;
      const std::int64_t pos = pad ? c.pad_token_id : seen + c.pad_token_id;
      float* row = x + (starts[b] + t) * h;
      const float* we = m.word + static_cast<std::size_t>(id) * h;
      const float* pe = m.position + static_cast<std::size_t>(pos) * h;
      for (std::size_t i = 0; i < h; ++i) row[i] = we[i] + pe[i] + m.token_type[i];
      add_layer_norm(row, nullptr, h, m.embedding_norm.weight, m.embedding_norm.bias, c.layer_norm_eps,
                     m.isa);
    }
  });

  for (std::size_t i = 0; i < m.layers.size(); ++i)
    rows = m.run_layer(m.layers[i], x, rows, *work, starts, lengths, i + 1 == m.layers.size());

  std::vector<std::vector<float>> out(batch.size());
  for (std::size_t b = 0; b < batch.size(); ++b) out[b].assign(x + b * h, x + (b + 1) * h);
  m.give_back(std::move(work));
  return out;
}

}  // namespace mivo_embed

// Text embeddings for semantic search: the Embedder interface and the local BGE-M3 model.
//
// `LocalBgeM3` loads its model lazily at the first non-empty `embed`: it fetches what the model
// folder lacks from the model hub, reads tokenizer and encoder, and keeps them for the life of the
// process. A failed load is retried by the next call; only the first failure is reported (one
// standard-error line and one `Failed` progress value). While a load runs without the model files
// complete, a watch thread named "bge-m3-download" reports the folder's growth.
//
// Threads: every member may be called from any thread. `embed` calls run one at a time, the first
// load included. `try_embed` never waits for a load: it is for callers that must answer now
// (search, Ask) and fall back to the text index when the model is not loaded. The progress
// callback is called from the loading thread and from the watch thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_embed/hub.hpp"

namespace mivo_embed {

struct [[nodiscard]] EmbedError {
  enum class Kind {
    kUnavailable,  // the model failed to load; the message is the loader's
    kFailed,       // a model run failed or the vector count did not match
  };
  Kind kind;
  std::string message;
};

using Vectors = std::vector<std::vector<float>>;
using EmbedResult = std::variant<Vectors, EmbedError>;

struct Downloading {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
};
struct Ready {};
struct Failed {
  std::string reason;
};
using EmbedProgress = std::variant<Downloading, Ready, Failed>;
using ProgressCallback = std::function<void(const EmbedProgress&)>;

class Embedder {
 public:
  virtual ~Embedder() = default;
  // Labels stored vectors.
  virtual std::string_view model_name() const = 0;
  virtual std::size_t dim() const = 0;
  // One unit-length vector of dim() floats per text, in order; loads the model when needed.
  [[nodiscard]] virtual EmbedResult embed(const std::vector<std::string>& texts) = 0;
  // As `embed` when the model is loaded; nothing, at once, when it is not (no load is started).
  virtual std::optional<EmbedResult> try_embed(const std::vector<std::string>& texts) = 0;
  virtual bool is_ready() const = 0;
};

class LocalBgeM3 final : public Embedder {
 public:
  // Creating touches neither the folder nor the network.
  explicit LocalBgeM3(std::filesystem::path models_dir, ModelSource source = ModelSource::bge_m3(),
                      HubSettings hub = {});
  ~LocalBgeM3() override;

  // Installs the progress callback, releasing any earlier one.
  LocalBgeM3& with_progress(ProgressCallback callback);

  std::string_view model_name() const override;
  std::size_t dim() const override;
  EmbedResult embed(const std::vector<std::string>& texts) override;
  std::optional<EmbedResult> try_embed(const std::vector<std::string>& texts) override;
  bool is_ready() const override;

  // Body of the watch thread: reports `Downloading` at once and then on each `step` bytes of
  // growth of `folder`, measuring about every 15 × `tick`, until `stop` is set.
  static void watch_download(const std::filesystem::path& folder, const std::atomic<bool>& stop,
                             std::atomic<std::uint64_t>& last_reported, const ProgressCallback& callback,
                             std::uint64_t total);

 private:
  struct Model;
  std::shared_ptr<const ProgressCallback> progress() const;
  std::optional<std::string> load_locked() REQUIRES(model_mutex_);
  EmbedResult run_locked(const std::vector<std::string>& texts) REQUIRES(model_mutex_);

  const std::filesystem::path models_dir_;
  const ModelSource source_;
  const HubSettings hub_;
  mivo_base::Mutex model_mutex_;
  std::unique_ptr<Model> model_ GUARDED_BY(model_mutex_);
  std::atomic<bool> ready_{false};
  std::atomic<bool> unavailable_reported_{false};
  mutable mivo_base::Mutex progress_mutex_;
  std::shared_ptr<const ProgressCallback> progress_ GUARDED_BY(progress_mutex_);
};

// Bytes of the regular files under `folder`, not following symbolic links; 0 when unreadable.
std::uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace mivo_embed

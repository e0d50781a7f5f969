/*
 * Connects the embedding library to this server: its storage, its thread pool, its event lines and
 * its application state. The library's queue reads pending text and writes vectors through an
 * adapter over the SQLite store. In the running server the queue starts its work on the blocking
 * pool, while a reindex drains the same kind of queue on the calling thread. Embeddings are
 * optional throughout, so a state without a queue makes the helpers do nothing or return no value.
 */
#include "mivo_server/embeddings.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "mivo_server/startup.hpp"

namespace mivo_server {

namespace embeddings {
namespace {

// Shares ownership of the store, so the store lives at least as long as a queue that holds this
// adapter. The methods only convert types between the two libraries and keep no state of their
// own.
class StoreAdapter final : public mivo_embed::EmbeddingStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const SqliteStore> store) : store_(std::move(store)) {}

  std::vector<mivo_embed::PendingChunk> pending_chunk_embeddings(std::string_view model,
                                                                 std::int64_t after_id,
                                                                 std::uint64_t limit) override {
    std::vector<mivo_embed::PendingChunk> out;
    // The loop variable is a non-const reference so that the strings can be moved out of the
    // temporary result instead of copied.
    for (auto& chunk : store_->pending_chunk_embeddings(std::string(model), after_id, limit))
      out.push_back({chunk.id, std::move(chunk.bookmark_id), std::move(chunk.text)});
    return out;
  }

  std::uint64_t put_chunk_embeddings(
      std::string_view model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& rows) override {
    return store_->put_chunk_embeddings(std::string(model), dim, rows);
  }

  std::uint64_t refresh_embedding_status(std::string_view model) override {
    return store_->refresh_embedding_status(std::string(model));
  }

  mivo_embed::EmbeddingCounts embedding_counts(std::string_view model) override {
    const auto counts = store_->embedding_counts(std::string(model));
    // Filled by position: embedded first, then pending. Both are counts, so swapping them would go
    // unnoticed by the compiler.
    return {counts.embedded, counts.pending};
  }

 private:
  std::shared_ptr<const SqliteStore> store_;
};

}  // namespace

std::shared_ptr<mivo_embed::EmbeddingStore> store_adapter(std::shared_ptr<const SqliteStore> store) {
  return std::make_shared<StoreAdapter>(std::move(store));
}

// The returned function holds the pool weakly. A strong reference would keep the pool, and the
// threads its destructor joins, alive for as long as a queue keeps the function. Once the pool is
// gone it returns false, which tells the queue that the task was not started.
mivo_embed::Spawn pool_spawn(const std::shared_ptr<BlockingPool>& pool) {
  return [weak = std::weak_ptr<BlockingPool>(pool)](std::function<void()> task) {
    const auto live = weak.lock();
    if (!live) return false;
    return live->try_run(std::move(task), [](auto&&) {});
  };
}

// Anything that is neither a download nor a failure is reported as ready, so a new progress
// alternative needs its own branch here.
std::string progress_event(const mivo_embed::EmbedProgress& progress) {
  if (const auto* d = std::get_if<mivo_embed::Downloading>(&progress))
    return embeddings_downloading_event(d->bytes, d->total);
  if (const auto* f = std::get_if<mivo_embed::Failed>(&progress)) return embeddings_failed_event(f->reason);
  return embeddings_ready_event();
}

std::shared_ptr<mivo_embed::LocalBgeM3> local_embedder(const std::filesystem::path& models_dir,
                                                       const std::optional<std::string>& hub_url,
                                                       bool events) {
  mivo_embed::HubSettings hub;
  // A missing or empty URL leaves the default of `HubSettings` in place.
  if (hub_url && !hub_url->empty()) hub.base_url = *hub_url;
  auto embedder =
      std::make_shared<mivo_embed::LocalBgeM3>(models_dir, mivo_embed::ModelSource::bge_m3(), hub);
  if (events)
    embedder->with_progress([](const mivo_embed::EmbedProgress& p) { emit_event_line(progress_event(p)); });
  return embedder;
}

void nudge(const routes::AppState& state) {
  if (state.embedding_queue) state.embedding_queue->nudge();
}

// Returns no value when there is no queue, when the embedder gives no result or something other
// than vectors, or when the vector is empty. The caller thus needs one test to go on without an
// embedding.
std::optional<store::QueryEmbedding> question_embedding(const routes::AppState& state,
                                                        const std::string& text) {
  if (!state.embedding_queue) return std::nullopt;
  const auto& embedder = state.embedding_queue->embedder();
  auto result = embedder->try_embed({text});
  if (!result) return std::nullopt;
  auto* vectors = std::get_if<mivo_embed::Vectors>(&*result);
  // One text went in, so exactly one vector must come back; the move below relies on element 0
  // existing.
  if (!vectors || vectors->size() != 1 || (*vectors)[0].empty()) return std::nullopt;
  return store::QueryEmbedding{std::string(embedder->model_name()), std::move((*vectors)[0])};
}

// When the model is unavailable only the pending count is shown. Otherwise 12 embedded, 3
// restamped and 0 pending read "embedded 12 passages (3 bookmarks restamped, 0 still pending)".
std::string reindex_report_line(const mivo_embed::EmbedReport& report) {
  if (report.unavailable)
    return "embeddings: unavailable \u2014 " + std::to_string(report.pending) +
           " passages left unembedded (search stays lexical)";
  return "embedded " + std::to_string(report.embedded) + " passages (" + std::to_string(report.restamped) +
         " bookmarks restamped, " + std::to_string(report.pending) + " still pending)";
}

// Blocks the caller until the drain returns, then formats its report.
std::string reindex_embeddings(std::shared_ptr<const SqliteStore> store,
                               std::shared_ptr<mivo_embed::Embedder> embedder) {
  // The drain runs right here; nothing is ever spawned for the reindex.
  auto queue = mivo_embed::EmbeddingQueue::create(store_adapter(std::move(store)), std::move(embedder),
                                                  [](const std::function<void()>&) { return false; });
  return reindex_report_line(queue->drain());
}

}  // namespace embeddings

namespace routes {

// Reads the state's store, clock and pool, so these must be set before this call; changing them
// later does not reach the queue already built.
AppState AppState::with_embedder(std::shared_ptr<mivo_embed::Embedder> embedder) && {
  // The pause after a failed model load runs on the state's clock.
  mivo_embed::Now now;
  // Captures a copy of the clock pointer and not `this`, because the state is moved away on return
  // and the queue outlives this object. Without a clock, `now` stays empty.
  if (clock) now = [clock = clock] { return clock->unix_millis(); };
  embedding_queue =
      mivo_embed::EmbeddingQueue::create(mivo_server::embeddings::store_adapter(store), std::move(embedder),
                                         mivo_server::embeddings::pool_spawn(outside), std::move(now));
  return std::move(*this);
}

}  // namespace routes
}  // namespace mivo_server

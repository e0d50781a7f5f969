// The embedding queue: gives stored passages their vectors in the background.
//
// A nudge (after a bookmark write, and once at start) marks work as announced and, when no drain
// runs, hands one drain to the caller's runtime through `Spawn`. A drain runs passes until no
// further work was announced: each pass fetches pending passages 32 at a time, embeds them 16 per
// embedder call, stores the vectors, then restamps the bookmarks' status and counts what is left.
// Every failure ends or shortens a pass and shows only in the report.
//
// A pass that finds the model unavailable (it failed to load, and loading may mean a download)
// starts a pause: until it ends, nudges only mark work as announced and start nothing. The pause
// is kFirstRetryPause after the first such pass and doubles after each further one up to
// kLongestRetryPause; a pass that reaches the model ends it. The pause reads the `Now` clock; a
// clock found earlier than the failure ends the pause.
//
// The queue reaches the store through the narrow `EmbeddingStore` interface, which the server
// adapts to its own store; a store call that fails (an error or a task that did not complete)
// throws.
//
// Threads: `nudge` may be called from any thread and never blocks. `drain` and `embed_pending`
// block their caller on store and model calls, so the runtime runs them on its blocking pool. At
// most one drain per queue runs through `nudge`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivo_embed/embedder.hpp"

namespace mivo_embed {

struct PendingChunk {
  std::int64_t id = 0;
  std::string bookmark_id;
  std::string text;
};

struct EmbeddingCounts {
  std::uint64_t embedded = 0;
  std::uint64_t pending = 0;
};

class EmbeddingStore {
 public:
  virtual ~EmbeddingStore() = default;
  // Up to `limit` passages of live bookmarks without a vector of `model` whose id is above
  // `after_id`, ascending id. Callers walk on from the last id they were given.
  virtual std::vector<PendingChunk> pending_chunk_embeddings(std::string_view model, std::int64_t after_id,
                                                             std::uint64_t limit) = 0;
  // Stores the rows' vectors; returns how many were accepted.
  virtual std::uint64_t put_chunk_embeddings(
      std::string_view model, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& rows) = 0;
  // Rewrites each bookmark's embedding status; returns how many changed.
  virtual std::uint64_t refresh_embedding_status(std::string_view model) = 0;
  virtual EmbeddingCounts embedding_counts(std::string_view model) = 0;
};

struct EmbedReport {
  std::uint64_t embedded = 0;   // vectors the store accepted
  std::uint64_t restamped = 0;  // bookmarks whose embedding status changed
  std::uint64_t pending = 0;    // passages still without a vector after the last pass
  bool unavailable = false;     // the last pass stopped because the model could not be loaded
};

// Runs a task on the caller's runtime (its blocking pool); false when there is no runtime to run it.
using Spawn = std::function<bool(std::function<void()>)>;

// Milliseconds on a clock that does not run backwards in normal use (default: the steady clock).
using Now = std::function<std::int64_t()>;

class EmbeddingQueue : public std::enable_shared_from_this<EmbeddingQueue> {
 public:
  static constexpr std::uint64_t kFetchLimit = 32;
  static constexpr std::size_t kEmbedGroup = 16;
  static constexpr std::int64_t kFirstRetryPause = 2'000;
  static constexpr std::int64_t kLongestRetryPause = std::int64_t{10} * 60'000;

  static std::shared_ptr<EmbeddingQueue> create(std::shared_ptr<EmbeddingStore> store,
                                                std::shared_ptr<mivo_embed::Embedder> embedder, Spawn spawn,
                                                Now now = {});

  void nudge();
  EmbedReport drain();
  EmbedReport embed_pending();
  std::uint64_t pending_left(std::string_view model);

  // The embedder, for single-question embeddings of search and Ask.
  const std::shared_ptr<mivo_embed::Embedder>& embedder() const { return embedder_; }
  bool running() const { return running_.load(std::memory_order_acquire); }

 private:
  EmbeddingQueue(std::shared_ptr<EmbeddingStore> store, std::shared_ptr<mivo_embed::Embedder> embedder,
                 Spawn spawn, Now now);
  bool pausing() const;
  void note_pass(bool unavailable);

  std::shared_ptr<EmbeddingStore> store_;
  std::shared_ptr<mivo_embed::Embedder> embedder_;
  Spawn spawn_;
  Now now_;
  std::atomic<bool> running_{false};
  std::atomic<bool> dirty_{false};
  // The retry pause: when the last unavailable pass ended, and how long the pause is (0: none).
  // Written by the drain only; `pausing` may see one of a new pair and one of the old, which
  // starts or skips at most one drain.
  std::atomic<std::int64_t> failed_at_{0};
  std::atomic<std::int64_t> pause_{0};
};

}  // namespace mivo_embed

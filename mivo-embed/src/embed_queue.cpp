#include "mivo_embed/embed_queue.hpp"

#include <algorithm>
#include <chrono>

namespace mivo_embed {

EmbeddingQueue::EmbeddingQueue(std::shared_ptr<EmbeddingStore> store,
                               std::shared_ptr<mivo_embed::Embedder> embedder, Spawn spawn, Now now)
    : store_(std::move(store)),
      embedder_(std::move(embedder)),
      spawn_(std::move(spawn)),
      now_(std::move(now)) {
  if (!now_)
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
}

std::shared_ptr<EmbeddingQueue> EmbeddingQueue::create(std::shared_ptr<EmbeddingStore> store,
                                                       std::shared_ptr<mivo_embed::Embedder> embedder,
                                                       Spawn spawn, Now now) {
  return std::shared_ptr<EmbeddingQueue>(
      new EmbeddingQueue(std::move(store), std::move(embedder), std::move(spawn), std::move(now)));
}

bool EmbeddingQueue::pausing() const {
  const std::int64_t pause = pause_.load(std::memory_order_acquire);
  if (pause == 0) return false;
  const std::int64_t failed_at = failed_at_.load(std::memory_order_acquire);
  const std::int64_t now = now_();
  return now >= failed_at && now - failed_at < pause;
}

void EmbeddingQueue::note_pass(bool unavailable) {
  if (!unavailable) {
    pause_.store(0, std::memory_order_release);
    return;
  }
  const std::int64_t pause = pause_.load(std::memory_order_acquire);
  failed_at_.store(now_(), std::memory_order_release);
  pause_.store(pause == 0 ? kFirstRetryPause : std::min(pause * 2, kLongestRetryPause),
               std::memory_order_release);
}

void EmbeddingQueue::nudge() {
  dirty_.store(true, std::memory_order_release);
  // A model that failed to load is not tried again at every write: `dirty` stays set for the
  // first nudge after the pause.
  if (pausing()) return;
  if (running_.exchange(true, std::memory_order_acq_rel)) return;  // the drain under way sees `dirty`
  bool spawned = false;
  if (spawn_) {
    try {
      spawned = spawn_([self = shared_from_this()] { self->drain(); });
    } catch (...) {
      spawned = false;
    }
  }
  // No runtime: nothing starts; `dirty` stays set for the next nudge.
  if (!spawned) running_.store(false, std::memory_order_release);
}

EmbedReport EmbeddingQueue::drain() {
  EmbedReport total;
  for (;;) {
    dirty_.store(false, std::memory_order_release);
    const EmbedReport pass = embed_pending();
    note_pass(pass.unavailable);
    total.embedded += pass.embedded;
    total.restamped += pass.restamped;
    total.pending = pass.pending;
    total.unavailable = pass.unavailable;
    if (!pass.unavailable && dirty_.load(std::memory_order_acquire)) continue;
    running_.store(false, std::memory_order_release);
    // A nudge that came after the look at `dirty` above found `running` still set and started
    // nothing; take its work on here unless another drain has started meanwhile.
    if (pass.unavailable || !dirty_.load(std::memory_order_acquire)) return total;
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return total;
  }
}

EmbedReport EmbeddingQueue::embed_pending() {
  const std::string model(embedder_->model_name());
  const std::uint64_t dim = embedder_->dim();
  EmbedReport report;

  bool ended_early = false;
  std::int64_t after_id = 0;  // each fetch starts past the last one, so a pass reads every passage once
  for (;;) {
    std::vector<PendingChunk> fetched;
    try {
      fetched = store_->pending_chunk_embeddings(model, after_id, kFetchLimit);
    } catch (...) {
      fetched.clear();
    }
    if (fetched.empty()) break;
    after_id = fetched.back().id;

    std::uint64_t stored_this_fetch = 0;
    for (std::size_t start = 0; start < fetched.size() && !ended_early; start += kEmbedGroup) {
      const std::size_t end = std::min(fetched.size(), start + kEmbedGroup);
      std::vector<std::string> texts;
      std::vector<std::int64_t> ids;
      for (std::size_t i = start; i < end; ++i) {
        texts.push_back(fetched[i].text);
        ids.push_back(fetched[i].id);
      }
      mivo_embed::EmbedResult result;
      try {
        result = embedder_->embed(texts);
      } catch (...) {
        result = mivo_embed::EmbedError{mivo_embed::EmbedError::Kind::kFailed, "embedding task failed"};
      }
      if (const auto* error = std::get_if<mivo_embed::EmbedError>(&result)) {
        report.unavailable = error->kind == mivo_embed::EmbedError::Kind::kUnavailable;
        ended_early = true;
        break;
      }
      auto& vectors = std::get<mivo_embed::Vectors>(result);
      if (vectors.size() != ids.size()) {  // the embedder broke its contract: write nothing of it
        ended_early = true;
        break;
      }
      std::vector<std::pair<std::int64_t, std::vector<float>>> rows;
      rows.reserve(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) rows.emplace_back(ids[i], std::move(vectors[i]));
      try {
        const std::uint64_t n = store_->put_chunk_embeddings(model, dim, rows);
        report.embedded += n;
        stored_this_fetch += n;
      } catch (...) {
        ended_early = true;
      }
    }
    if (ended_early) break;
    // Passages whose vectors the store refuses stay pending and would come back forever: a fetch
    // that stored nothing ends the fetching.
    if (stored_this_fetch == 0) break;
  }

  if (!ended_early) {
    try {
      report.restamped += store_->refresh_embedding_status(model);
    } catch (...) {
    }
  }
  report.pending = pending_left(model);
  return report;
}

std::uint64_t EmbeddingQueue::pending_left(std::string_view model) {
  try {
    return store_->embedding_counts(model).pending;
  } catch (...) {
    return 0;
  }
}

}  // namespace mivo_embed

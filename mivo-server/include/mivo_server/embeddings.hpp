// The server side of passage embeddings: the embedding queue over the server store, run on the
// state's blocking pool, the local embedder with its "embeddings" event lines, the nudges of start-up
// and of bookmark writes, the question embedding of search and Ask, and the reindex report.
//
// Threads: every function may be called from any thread. `nudge` never blocks; `question_embedding`
// never waits for a model load or download; `reindex_embeddings` blocks its caller until the drain ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivo_embed/embed_queue.hpp"
#include "mivo_embed/embedder.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::embeddings {

// Environment setting of the model hub's base URL (defaults to the public hub).
inline constexpr const char* kHubUrlVariable = "MIVO_MODEL_HUB_URL";

// The queue's view of the server store; store errors propagate as exceptions.
std::shared_ptr<mivo_embed::EmbeddingStore> store_adapter(std::shared_ptr<const SqliteStore> store);

// Runs tasks on the pool while it lives and has a free thread; false otherwise. Drains load (and
// may first download) the model, so they go to the outside pool, not the store's.
mivo_embed::Spawn pool_spawn(const std::shared_ptr<BlockingPool>& pool);

// The "embeddings" event line of a progress value.
std::string progress_event(const mivo_embed::EmbedProgress& progress);

// The local model over `models_dir`; `hub_url` replaces the public hub's address when set.
// With `events`, its progress goes to standard output as "embeddings" event lines.
std::shared_ptr<mivo_embed::LocalBgeM3> local_embedder(const std::filesystem::path& models_dir,
                                                       const std::optional<std::string>& hub_url,
                                                       bool events);

// Nudges the state's queue, when it holds one; call after a bookmark write changed passages.
void nudge(const routes::AppState& state);

// The question's vector when the model is loaded and embeds it; nothing otherwise (go lexical).
std::optional<store::QueryEmbedding> question_embedding(const routes::AppState& state,
                                                        const std::string& text);

// Drains the queue over `store` once with `embedder` and gives the report line of the reindex.
std::string reindex_embeddings(std::shared_ptr<const SqliteStore> store,
                               std::shared_ptr<mivo_embed::Embedder> embedder);
std::string reindex_report_line(const mivo_embed::EmbedReport& report);

}  // namespace mivo_server::embeddings

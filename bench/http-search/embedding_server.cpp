// The search benchmark's server with embeddings on: mivo-zuvaduv's serving path (TLS, the keyed
// store, the embedding queue, the search route) over a model made for the run. The program itself
// only loads the published model, pinned by its checksums; this one pins the made model's files
// instead and never reaches the hub.
//
// Usage: http_search_embedding_server <data dir>; reads "<pairing token>\n<database key>\n" on
// standard input. Prints the same "ready" and "embeddings" event lines as the program.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "made_source.hpp"
#include "mivo_embed/embedder.hpp"
#include "mivo_embed/hub.hpp"
#include "mivo_server/config.hpp"
#include "mivo_server/embeddings.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/startup.hpp"
#include "mivo_server_store/library.hpp"

namespace fs = std::filesystem;
using namespace mivo_server;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_search_embedding_server <data dir> (token and key on stdin)\n");
    return 2;
  }
  // As the program sets them, so resident memory compares (one thread yet).
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);   // NOLINT(concurrency-mt-unsafe)
  ::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);  // NOLINT(concurrency-mt-unsafe)
  const fs::path data_dir = argv[1];
  std::string token, key;
  std::getline(std::cin, token);
  std::getline(std::cin, key);
  if (token.empty() || key.empty()) {
    std::fprintf(stderr, "http_search_embedding_server: token and key expected on stdin\n");
    return 2;
  }
  try {
    auto config = std::make_shared<const config::ServerConfig>([&] {
      auto c = config::ServerConfig(data_dir, token).with_ports({0});
      c.plaintext = false;
      c.embeddings = true;
      return c;
    }());
    const auto source = mivo_bench::write_made_model(config->models_dir());
    auto embedder = std::make_shared<mivo_embed::LocalBgeM3>(config->models_dir(), source,
                                                             mivo_embed::HubSettings{"http://127.0.0.1:1"});
    embedder->with_progress(
        [](const mivo_embed::EmbedProgress& p) { emit_event_line(embeddings::progress_event(p)); });
    auto library = mivo_server_store::store::ServerStore::open(data_dir / "store", key);
    auto state = routes::AppState::with_sqlite(std::move(library), config).with_embedder(embedder);
    embeddings::nudge(state);
    auto bound = server::bind_state(std::move(state), *config);
    const std::string url = bound.url();
    const std::string address = bound.address_text();
    const std::uint16_t port = bound.port;
    std::optional<std::string> fingerprint;
    if (bound.tls) fingerprint = bound.tls->fingerprint;
    auto serving = server::prepare_serving(std::move(bound), {});
    emit_event_line(ready_event(url, fingerprint, config->pairing_hosts(address, port)));
    serving->run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_search_embedding_server: %s\n", e.what());
    return 1;
  }
}

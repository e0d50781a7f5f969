// mivo-zuvaduv: the self-hosted server program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "mivo_server/config.hpp"
#include "mivo_server/connection_limits.hpp"
#include "mivo_server/embeddings.hpp"
#include "mivo_server/options.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/server.hpp"
#include "mivo_server/startup.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/tls_log.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace {

using namespace mivo_server;

// Ends the process with status 1 without running static destructors or exit handlers. _Exit need
// not flush stdio buffers, so both streams are flushed by hand.
[[noreturn]] void fail(const std::string& diagnostic) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", diagnostic.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::string os_error(const std::error_code& ec) {
  return "Os { code: " + std::to_string(ec.value()) + ", message: " + text::debug_quoted(ec.message()) + " }";
}

// An unset variable gives no value, while one set to nothing gives an empty string; callers can
// tell the two apart.
std::optional<std::string> env_lookup(const char* name) {
  // Nothing in the server writes its environment, so reading it is safe from any thread.
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::shared_ptr<mivo_server_store::store::ServerStore> open_store(const std::filesystem::path& data_dir,
                                                                  const std::optional<std::string>& key) {
  try {
    return mivo_server_store::store::ServerStore::open(data_dir / "store", key);
  } catch (const std::exception& e) {
    // fail does not return, so this path needs no return value.
    fail("Store(" + text::debug_quoted(e.what()) + ")");
  }
}

// A one-shot mode on the same store directory and key as a normal start. It rebuilds the index,
// then the embeddings unless they are turned off, and exits without opening a port.
[[noreturn]] void reindex(const LaunchOptions& options, const std::filesystem::path& data_dir) {
  auto library = open_store(data_dir, options.database_key);
  try {
    const auto count = library->reindex_all();
    std::printf("reindexed %llu bookmarks\n", static_cast<unsigned long long>(count));
  } catch (const std::exception& e) {
    fail("Store(" + text::debug_quoted(e.what()) + ")");
  }
  if (options.embeddings) {
    const auto line = embeddings::reindex_embeddings(
        std::make_shared<const mivo_server_store::sqlite::SqliteStore>(library),
        embeddings::local_embedder(data_dir / "models", env_lookup(embeddings::kHubUrlVariable), false));
    std::printf("%s\n", line.c_str());
  } else {
    std::printf("embeddings: off (--no-embeddings)\n");
  }
  // Needed before _Exit, which may drop buffered output when stdout is a pipe or a file.
  std::fflush(stdout);
  std::_Exit(0);
}

config::ServerConfig build_config(const LaunchOptions& o, const std::filesystem::path& data_dir,
                                  std::string token) {
  auto c =
      config::ServerConfig(data_dir, std::move(token))
          .with_ai_endpoint(o.ai_endpoint)
          .with_external_endpoint(o.external_endpoint)
          .with_ytdlp(o.ytdlp_path, o.ytdlp_cookies_browser)
          .with_ai_model(o.ai_model)
          .with_backup_dir(o.backup_dir ? std::optional<std::filesystem::path>(*o.backup_dir) : std::nullopt);
  // Merged into the list the configuration already holds, which is why this is not part of the
  // chain above.
  config::merge_allowed_hosts(c.allowed_hosts, o.allowed_hosts);
  std::vector<config::AdvertisedHost> advertised;
  try {
    // The first host that does not parse stops the start.
    for (const auto& h : o.advertised_hosts) advertised.push_back(config::AdvertisedHost::parse(h));
  } catch (const config::ConfigError& e) {
    fail(e.debug());
  }
  c = std::move(c).with_advertised_hosts(advertised).with_relay(o.relay_url, o.relay_id);
  // The address and port are replaced only when given, so the configuration's defaults stand
  // otherwise.
  if (o.bind) c.bind = *o.bind;
  if (o.port) c = std::move(c).with_ports({*o.port});
  // The option says whether TLS is on, the configuration whether it is off, hence the negation.
  c.plaintext = !o.tls;
  c.embeddings = o.embeddings;
  c.allow_remote_peers = o.allow_remote_peers;
  c.smart_import_private_hosts = o.smart_import_private_hosts;
  c.ai_bridge_token = o.ai_bridge_token;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything uses the TLS library.
  mivo_server::server::keep_tls_record_buffers();
  const bool tls_debug = tls_debug_from_env(env_lookup);
  mivo_server::server::install_tls_log_sink(tls_debug);
  mivo_server::server::tune_allocator();
  const std::vector<std::string> args(argv, argv + argc);
  LaunchOptions options;
  try {
    // Launch options are drawn from the environment, the arguments and standard input together, so
    // stdin may already be consumed after this call.
    auto gathered = gather_launch_options(env_lookup, args, std::cin);
    if (auto* early = std::get_if<EarlyExit>(&gathered)) {
      // Written by length, so the text goes out exactly as built, without formatting.
      std::fwrite(early->output.data(), 1, early->output.size(), stdout);
      std::fflush(stdout);
      return 0;
    }
    options = std::get<LaunchOptions>(std::move(gathered));
  } catch (const OptionsError& e) {
    fail(text::debug_quoted(e.what()));
  }

  // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread has started yet
  const auto data_dir = resolve_data_dir(options.data_dir, std::getenv("HOME"));
  std::error_code ec;
  // An existing directory is not an error. It must exist before the token file, the store or a
  // reindex needs it.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) fail(os_error(ec));

  // Started ahead of the reindex branch, so the watchdog is also active during a long reindex.
  if (options.parent_pid) start_parent_watchdog(*options.parent_pid);
  // Does not return when the option is set, so everything below belongs to a serving start.
  if (options.reindex) reindex(options, data_dir);

  std::string token = options.pairing_token.value_or("");
  const auto token_file = data_dir / "pairing-token";
  // A token of nothing but white space counts as none. Trimming serves only this test; a token
  // that was given is passed on unchanged.
  if (text::trim(token).empty()) {
    token = mivo_server_store::shaping::new_uuid();
    // At a terminal the person who started the server reads it there. A supervisor's captured
    // stderr never holds it: the token goes to an owner-only file whose path is shown instead.
    if (::isatty(STDERR_FILENO)) {
      std::fprintf(stderr, "pairing token (generated): %s\n", token.c_str());
    } else if (harden::write_owner_only(token_file, token + "\n")) {
      std::fprintf(stderr, "pairing token (generated): written to %s (readable by its owner only)\n",
                   token_file.c_str());
    } else {
      std::fprintf(stderr,
                   "pairing token (generated): not shown because stderr is not a terminal and %s could "
                   "not be written; pass one with --token-stdin or --secrets-stdin\n",
                   token_file.c_str());
    }
  } else {
    // A token file left by an earlier run would name a token that no longer pairs.
    std::filesystem::remove(token_file, ec);
  }

  // Every connection holds a descriptor: as many as the system allows, the caps sized from that.
  const std::uint64_t open_files = server::raise_open_file_limit();
  // Set before the store is opened, so files created from here on get owner-only permissions; the
  // next step tightens those that already exist.
  harden::set_owner_only_umask();
  if (const auto changed = harden::tighten_data_dir(data_dir); changed > 0)
    emit_event_line("hardened: " + std::to_string(changed) + " path(s) under the data dir set to owner-only");

  auto built = build_config(options, data_dir, std::move(token));
  // The AI step is optional: an endpoint that cannot be used is dropped, never a reason to keep
  // the library offline.
  const auto ai_problem = built.ai_endpoint_problem();
  if (ai_problem) built.ai_endpoint.reset();
  auto config = std::make_shared<const config::ServerConfig>(std::move(built));
  // Taken from the finished configuration now but printed only after the listening line.
  const auto banner = config_banner_lines(*config);
  auto library = open_store(data_dir, options.database_key);
  // Asked before the library is moved into the state, as the pointer is no longer usable here
  // afterwards.
  const bool encrypted = library->encrypted();
  auto state = routes::AppState::with_sqlite(std::move(library), config);
  if (config->embeddings) {
    state = std::move(state).with_embedder(
        embeddings::local_embedder(config->models_dir(), env_lookup(embeddings::kHubUrlVariable), true));
    embeddings::nudge(state);
  }

  std::unique_ptr<server::Serving> serving;
  std::string url, address;
  std::optional<std::string> fingerprint;
  std::uint16_t port = 0;
  try {
    auto bound = server::bind_state(std::move(state), *config);
    // The address, port and fingerprint are copied out first, because prepare_serving takes over
    // the bound server.
    url = bound.url();
    address = bound.address_text();
    port = bound.port;
    if (bound.tls) fingerprint = bound.tls->fingerprint;
    server::ServeOptions serve_options;
    serve_options.tls_debug = tls_debug;
    // Uses the descriptor limit raised earlier, so the connection caps follow what the system
    // granted.
    serve_options.limits = server::limits_for_open_files(open_files);
    serving = server::prepare_serving(std::move(bound), serve_options);
  } catch (const server::ServeError& e) {
    // Binding failures end the process here, before any listening line, so a supervisor does not
    // see a start that failed announced as one that worked.
    fail(e.debug());
  } catch (const std::system_error& e) {
    fail(os_error(e.code()));
  }

  emit_event_line("mivo-zuvaduv listening on " + url);
  emit_event_line("data dir: " + data_dir.string());
  emit_event_line(encrypted
                      ? "store: encrypted"
                      : "store: NOT encrypted \u2014 pass DATABASE_KEY with --secrets-stdin to encrypt it");
  for (const auto& line : banner) emit_event_line(line);
  if (ai_problem) {
    emit_event_line("ai endpoint skipped: " + ai_problem->text());
    emit_event_line(ai_endpoint_skipped_event(*ai_problem));
  }
  // The fingerprint exists only when the server was bound with TLS; a plaintext start prints no
  // certificate line.
  if (fingerprint) emit_event_line("certificate sha256: " + *fingerprint);
  emit_event_line(ready_event(url, fingerprint, config->pairing_hosts(address, port)));
  if (!config->embeddings) emit_event_line(embeddings_off_event());
  // Stdout into a pipe is normally block-buffered, so a supervisor might otherwise wait for the
  // ready event in vain. If the lines cannot be delivered, the start is given up.
  if (std::fflush(stdout) != 0) fail(os_error(std::error_code(errno, std::generic_category())));

  serving->run();
}

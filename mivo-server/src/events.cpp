#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "mivo_base/mutex.hpp"
#include "mivo_server/startup.hpp"

namespace mivo_server {
namespace {

mivo_base::Mutex& stdout_mutex() {
  static mivo_base::Mutex m;
  return m;
}

std::string compact(const nlohmann::json& value) { return value.dump(); }

}  // namespace

void emit_event_line(const std::string& text) {
  mivo_base::MutexLock lock(stdout_mutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string ready_event(const std::string& url, const std::optional<std::string>& fingerprint,
                        const std::vector<config::AdvertisedHost>& hosts) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& h : hosts) list.push_back(h.to_json());
  return compact({{"event", "ready"},
                  {"fingerprint", fingerprint ? nlohmann::json(*fingerprint) : nlohmann::json(nullptr)},
                  {"hosts", std::move(list)},
                  {"url", url}});
}

std::string embeddings_downloading_event(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  return compact({{"bytes", bytes},
                  {"event", "embeddings"},
                  {"state", "downloading"},
                  {"total", total.value_or(kUnknownModelSize)}});
}

std::string embeddings_ready_event() { return compact({{"event", "embeddings"}, {"state", "ready"}}); }

std::string embeddings_failed_event(const std::string& reason) {
  return compact({{"event", "embeddings"}, {"reason", reason}, {"state", "failed"}});
}

std::string embeddings_off_event() { return compact({{"event", "embeddings"}, {"state", "off"}}); }

std::string ai_endpoint_skipped_event(const config::ConfigError& problem) {
  return compact(
      {{"endpoint", problem.payload()}, {"event", "ai"}, {"reason", problem.text()}, {"state", "skipped"}});
}

std::vector<std::string> config_banner_lines(const config::ServerConfig& c) {
  std::vector<std::string> out;
  out.push_back(c.ai_endpoint ? "ai endpoint: " + *c.ai_endpoint + " (model: " + c.ai_model + ")"
                              : "ai endpoint: none \u2014 /v2/chat/ask answers self_hosted_ai_unconfigured");
  out.push_back(c.backup_dir
                    ? "backup dir: " + c.backup_dir->string()
                    : "backup dir: none \u2014 /v2/backup/* answers self_hosted_backup_unconfigured");
  out.push_back(c.relay ? "relay: " + c.relay->url + " (id " + c.relay->relay_id + ")"
                        : "relay: off \u2014 pairing payloads carry relay: null");
  out.push_back(c.embeddings ? "embeddings: bge-m3 (local, dim 1024) \u2014 cache " + c.models_dir().string()
                             : "embeddings: off (--no-embeddings) \u2014 search and Ask Mivo stay lexical");
  return out;
}

std::filesystem::path resolve_data_dir(const std::optional<std::string>& given, const char* home) {
  if (given) return *given;
  return (home ? std::filesystem::path(home) / ".mivo" : std::filesystem::path(".mivo")) / "server";
}

void start_parent_watchdog(pid_t watched) {
  const pid_t parent = ::getppid();
  std::thread([parent, watched] {
    pthread_setname_np(pthread_self(), "parent-watchdog");
    while (true) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const bool reparented = ::getppid() != parent;
      const bool gone = !reparented && ::kill(watched, 0) != 0 && errno == ESRCH;
      if (reparented || gone) {
        std::fprintf(stderr, "mivo-zuvaduv: parent %d exited; shutting down\n", static_cast<int>(watched));
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(0);
      }
    }
  }).detach();
}

}  // namespace mivo_server

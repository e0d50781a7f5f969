// Response-cache rules, the storage interface, cache keys and the background refresh pool.
//
// HttpCacheStorage implementations are called from the callers' threads and from the
// pool's threads at the same time and must be thread-safe. RefreshInflight and
// RevalidationPool are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_api::http_cache {

struct HttpCacheRule {
  std::string path;
  bool prefix = false;
  std::string namespace_;
  double fresh_secs = 0;
  double stale_secs = 0;
};

struct HttpInvalidationRule {
  std::string path;
  bool prefix = false;
  std::vector<std::string> namespaces;
};

// Ordered: the first matching rule wins.
struct HttpCacheRules {
  std::vector<HttpCacheRule> rules;
  std::vector<HttpInvalidationRule> invalidations;
};

struct CachedHttpResponse {
  std::string body;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  double saved_at_epoch_secs = 0;
};

// Where cached responses live, per owner, namespace and cache key. No operation reports
// a failure: a store that cannot read answers nothing, one that cannot write changes nothing.
class HttpCacheStorage {
 public:
  virtual ~HttpCacheStorage() = default;
  virtual std::optional<CachedHttpResponse> get(std::string_view owner, std::string_view namespace_,
                                                std::string_view key) = 0;
  // Replaces what was stored under the address; the copy expires at saved_at + stale_secs.
  virtual void put(std::string_view owner, std::string_view namespace_, std::string_view key,
                   const CachedHttpResponse& response, double stale_secs) = 0;
  virtual void delete_namespaces(std::string_view owner, const std::vector<std::string>& namespaces) = 0;
  // Drops one stored copy (a refresh the server refused with 401 or 403).
  virtual void remove(std::string_view owner, std::string_view namespace_, std::string_view key) = 0;
};

// The path that rules are matched against: after "://", from the first "/", cut before "?".
std::string url_path(std::string_view url);

// The cache key: fragment dropped, non-empty query pieces sorted by bytes.
std::string canonical_key(std::string_view url);

// True when `rule_path` selects `path` (exact or plain byte prefix).
bool path_matches(std::string_view rule_path, bool prefix, std::string_view path);

// The cache keys whose background refresh is queued or running.
class RefreshInflight {
 public:
  // True when the key was not yet present.
  bool begin(const std::string& key);
  void finish(const std::string& key);
  bool contains(const std::string& key) const;

 private:
  mutable mivo_base::Mutex mu_;
  std::set<std::string, std::less<>> keys_ GUARDED_BY(mu_);
};

// A small fixed pool that runs background refreshes. Threads start on the first job and
// are detached: the destructor drops queued jobs (running their `cancel`) and returns at
// once, while a job already running finishes on its own thread (it holds what it uses).
class RevalidationPool {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> cancel;  // called instead of `run` when the job is dropped
  };

  explicit RevalidationPool(unsigned threads = 2);
  ~RevalidationPool();
  RevalidationPool(const RevalidationPool&) = delete;
  RevalidationPool& operator=(const RevalidationPool&) = delete;

  // False when the pool is shutting down or no thread could be started; the job is not run.
  [[nodiscard]] bool submit(Job job);
  // Blocks until the queue is empty and no job runs.
  void wait_idle();

 private:
  struct Shared;
  static void worker(const std::shared_ptr<Shared>& shared);

  const unsigned max_threads_;
  const std::shared_ptr<Shared> shared_;
};

}  // namespace mivo_api::http_cache

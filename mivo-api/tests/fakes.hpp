// Test doubles: a scripted, recording transport, a token source, an in-memory response
// store and an in-memory change sink. All thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "mivo_api/http_cache.hpp"
#include "mivo_api/sync_pull.hpp"
#include "mivo_api/transport.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_api::testing {

using transport::HttpHeader;
using transport::HttpRequest;
using transport::HttpResponse;

// Answers requests from a queue, one entry each, in the order pushed. hold(), wait_for_requests()
// and release() let a test freeze a request in flight: hold, start the call on another thread,
// wait for one request, act, then release.
class FakeTransport : public transport::HttpTransport {
 public:
  void push(std::uint16_t status, std::string body = {}, std::vector<HttpHeader> headers = {}) {
    mivo_base::MutexLock lock(mu_);
    script_.push_back(HttpResponse{status, std::move(body), std::move(headers)});
  }
  void push_error(std::string text) {
    mivo_base::MutexLock lock(mu_);
    script_.push_back(unexpected(std::move(text)));
  }
  // While held, execute() waits after recording its request.
  void hold() {
    mivo_base::MutexLock lock(mu_);
    held_ = true;
  }
  // The flag changes under the lock, so a waiter cannot miss it between its check and its sleep.
  // Notifying after the block spares woken threads from running straight into a locked mutex.
  void release() {
    {
      mivo_base::MutexLock lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Counts requests since construction, not since this call, and returns at once if n is already
  // reached. There is no timeout, so it blocks for as long as the requests fail to arrive.
  void wait_for_requests(std::size_t n) {
    mivo_base::MutexLock lock(mu_);
    cv_.wait(mu_, [&]() REQUIRES(mu_) { return requests_.size() >= n; });
  }
  // Returns a copy, so the caller can read it without the lock while other threads keep sending.
  std::vector<HttpRequest> requests() const {
    mivo_base::MutexLock lock(mu_);
    return requests_;
  }
  std::size_t count() const {
    mivo_base::MutexLock lock(mu_);
    return requests_.size();
  }

  Expected<HttpResponse, std::string> execute(const HttpRequest& request) override {
    mivo_base::MutexLock lock(mu_);
    // Recorded before the hold and before the script is checked, so count() includes requests that
    // end in an error.
    requests_.push_back(request);
    cv_.notify_all();
    // Waiting gives up the mutex, so push() and release() can run meanwhile. The script is read
    // only afterwards, so a response pushed during the hold is still used.
    cv_.wait(mu_, [&]() REQUIRES(mu_) { return !held_; });
    if (script_.empty()) return unexpected(std::string("no scripted response"));
    // Moved out first because pop_front destroys the element.
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

 private:
  mutable mivo_base::Mutex mu_;
  // Shared by two conditions, enough requests and no longer held, so wake-ups use notify_all;
  // notify_one could pick a thread waiting for the other one.
  mivo_base::CondVar cv_;
  std::deque<Expected<HttpResponse, std::string>> script_ GUARDED_BY(mu_);
  std::vector<HttpRequest> requests_ GUARDED_BY(mu_);
  bool held_ GUARDED_BY(mu_) = false;
};

// Hands out scripted tokens in order and never reuses one, so calls() shows how often the client
// went past its own cache.
class FakeTokens : public transport::TokenProvider {
 public:
  void push(std::string token, std::uint64_t expires) {
    mivo_base::MutexLock lock(mu_);
    script_.push_back(transport::FreshToken{std::move(token), expires});
  }
  void push_error(std::string text) {
    mivo_base::MutexLock lock(mu_);
    script_.push_back(unexpected(std::move(text)));
  }
  int calls() const {
    mivo_base::MutexLock lock(mu_);
    return calls_;
  }
  Expected<transport::FreshToken, std::string> fresh_token() override {
    mivo_base::MutexLock lock(mu_);
    // Counted before the script is checked, so failed fetches count too.
    ++calls_;
    if (script_.empty()) return unexpected(std::string("no token scripted"));
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

 private:
  mutable mivo_base::Mutex mu_;
  std::deque<Expected<transport::FreshToken, std::string>> script_ GUARDED_BY(mu_);
  int calls_ GUARDED_BY(mu_) = 0;
};

// Entries are keyed by owner, namespace and key together, so the same key under two owners gives
// two separate entries. Nothing expires here: stale_secs is only stored, and get() ignores it.
class MemoryCacheStorage : public http_cache::HttpCacheStorage {
 public:
  using Address = std::tuple<std::string, std::string, std::string>;
  struct Entry {
    http_cache::CachedHttpResponse response;
    double stale_secs = 0;
  };

  std::optional<http_cache::CachedHttpResponse> get(std::string_view owner, std::string_view ns,
                                                    std::string_view key) override {
    mivo_base::MutexLock lock(mu_);
    auto it = entries_.find({std::string(owner), std::string(ns), std::string(key)});
    if (it == entries_.end()) return std::nullopt;
    return it->second.response;
  }
  void put(std::string_view owner, std::string_view ns, std::string_view key,
           const http_cache::CachedHttpResponse& response, double stale_secs) override {
    mivo_base::MutexLock lock(mu_);
    entries_[{std::string(owner), std::string(ns), std::string(key)}] = Entry{response, stale_secs};
    // Counts calls, so overwriting an entry adds one although size() stays the same.
    ++puts_;
  }
  void delete_namespaces(std::string_view owner, const std::vector<std::string>& namespaces) override {
    mivo_base::MutexLock lock(mu_);
    // Logged even when no entry matches, so a test can check an invalidation against an empty
    // store.
    deletes_.push_back(namespaces);
    for (auto it = entries_.begin(); it != entries_.end();) {
      bool drop = std::get<0>(it->first) == owner &&
                  std::find(namespaces.begin(), namespaces.end(), std::get<1>(it->first)) != namespaces.end();
      // erase returns the iterator after the removed entry; advancing the erased one would be
      // undefined.
      it = drop ? entries_.erase(it) : std::next(it);
    }
  }
  void remove(std::string_view owner, std::string_view ns, std::string_view key) override {
    mivo_base::MutexLock lock(mu_);
    entries_.erase({std::string(owner), std::string(ns), std::string(key)});
  }

  // Leaves puts_ alone, so the counter shows only what the code under test stored.
  void seed(const Address& address, http_cache::CachedHttpResponse response, double stale_secs = 0) {
    mivo_base::MutexLock lock(mu_);
    entries_[address] = Entry{std::move(response), stale_secs};
  }
  // Unlike get(), this also exposes stale_secs.
  std::optional<Entry> entry(const Address& address) const {
    mivo_base::MutexLock lock(mu_);
    auto it = entries_.find(address);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const {
    mivo_base::MutexLock lock(mu_);
    return entries_.size();
  }
  int puts() const {
    mivo_base::MutexLock lock(mu_);
    return puts_;
  }
  std::vector<std::vector<std::string>> deletes() const {
    mivo_base::MutexLock lock(mu_);
    return deletes_;
  }

 private:
  mutable mivo_base::Mutex mu_;
  std::map<Address, Entry> entries_ GUARDED_BY(mu_);
  std::vector<std::vector<std::string>> deletes_ GUARDED_BY(mu_);
  int puts_ GUARDED_BY(mu_) = 0;
};

// Records every sink call as a line; fails the n-th call (1-based) when asked.
class FakeSyncCache : public sync_pull::SyncCache {
 public:
  std::map<std::pair<std::string, std::string>, std::int64_t> watermarks;
  std::vector<std::string> calls;
  std::vector<sync_pull::ChangedBookmark> bookmarks;
  std::map<std::pair<std::string, std::string>, std::string> records;  // (collection, id) -> payload
  // 0 means no failure. The number counts every kind of sink call, watermark reads included.
  int fail_on_call = 0;

  Expected<std::optional<std::int64_t>, std::string> sync_watermark(std::string_view owner,
                                                                    std::string_view key) override {
    if (auto f = step("watermark")) return unexpected(*f);
    auto it = watermarks.find({std::string(owner), std::string(key)});
    // An unknown watermark is a success holding an empty optional, distinct from a failed read.
    if (it == watermarks.end()) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{it->second};
  }
  Expected<void, std::string> set_sync_watermark(std::string_view owner, std::string_view key,
                                                 std::int64_t since) override {
    if (auto f = step("set_watermark " + std::to_string(since))) return unexpected(*f);
    watermarks[{std::string(owner), std::string(key)}] = since;
    return {};
  }
  Expected<void, std::string> apply_bookmark(std::string_view, const sync_pull::ChangedBookmark& b) override {
    if (auto f = step("apply_bookmark " + b.id)) return unexpected(*f);
    // Reached only when step() lets the call through, so a failed call appears in calls but not
    // here.
    bookmarks.push_back(b);
    return {};
  }
  Expected<void, std::string> remove_bookmark(std::string_view, std::string_view id) override {
    if (auto f = step("remove_bookmark " + std::string(id))) return unexpected(*f);
    return {};
  }
  Expected<void, std::string> apply_record(std::string_view, std::string_view collection, std::string_view id,
                                           std::string_view payload) override {
    if (auto f = step("apply_record " + std::string(collection) + " " + std::string(id)))
      return unexpected(*f);
    records[{std::string(collection), std::string(id)}] = std::string(payload);
    return {};
  }
  // Only logs the removal; an earlier payload stays in records, so tests should check calls for
  // it.
  Expected<void, std::string> remove_record(std::string_view, std::string_view collection,
                                            std::string_view id) override {
    if (auto f = step("remove_record " + std::string(collection) + " " + std::string(id)))
      return unexpected(*f);
    return {};
  }

 private:
  // The line is logged before the failure is decided, so the failing call is visible too. With
  // fail_on_call = 2 the second call returns "disk full" and a third would succeed again, as the
  // size is then 3.
  std::optional<std::string> step(std::string line) {
    calls.push_back(std::move(line));
    if (fail_on_call != 0 && static_cast<int>(calls.size()) == fail_on_call) return "disk full";
    return std::nullopt;
  }
};

}  // namespace mivo_api::testing

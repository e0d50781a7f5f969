#include "mivo_api/http_cache.hpp"

#include <algorithm>
#include <system_error>

namespace mivo_api::http_cache {

std::string url_path(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) rest = url.substr(scheme + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  std::string_view path = rest.substr(slash);
  return std::string(path.substr(0, path.find('?')));
}

std::string canonical_key(std::string_view url) {
  url = url.substr(0, url.find('#'));
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  std::vector<std::string_view> pieces;
  std::string_view query = url.substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) pieces.push_back(piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  std::string key(url.substr(0, q));
  if (pieces.empty()) return key;
  std::sort(pieces.begin(), pieces.end());
  key += '?';
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) key += '&';
    key += pieces[i];
  }
  return key;
}

bool path_matches(std::string_view rule_path, bool prefix, std::string_view path) {
  return prefix ? path.starts_with(rule_path) : path == rule_path;
}

bool RefreshInflight::begin(const std::string& key) {
  std::lock_guard lock(mu_);
  return keys_.insert(key).second;
}

void RefreshInflight::finish(const std::string& key) {
  std::lock_guard lock(mu_);
  keys_.erase(key);
}

bool RefreshInflight::contains(const std::string& key) const {
  std::lock_guard lock(mu_);
  return keys_.count(key) != 0;
}

RevalidationPool::RevalidationPool(unsigned threads) : max_threads_(std::clamp(threads, 1u, 4u)) {}

RevalidationPool::~RevalidationPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  work_cv_.notify_all();
  for (Job& job : dropped) {
    if (job.cancel) job.cancel();
  }
  for (std::thread& t : threads_) t.join();
}

bool RevalidationPool::submit(Job job) {
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  if (threads_.size() < max_threads_ && busy_ + queue_.size() >= threads_.size()) {
    try {
      threads_.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;  // nothing could ever run it
    }
  }
  queue_.push_back(std::move(job));
  lock.unlock();
  work_cv_.notify_one();
  return true;
}

void RevalidationPool::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void RevalidationPool::worker() {
  std::unique_lock lock(mu_);
  while (true) {
    work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      job.run();
    } catch (...) {
      // A refresh reports nothing; its own guard has released its key.
    }
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_cv_.notify_all();
  }
}

}  // namespace mivo_api::http_cache

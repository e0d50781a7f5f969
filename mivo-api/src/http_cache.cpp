#include "mivo_api/http_cache.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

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
  mivo_base::MutexLock lock(mu_);
  return keys_.insert(key).second;
}

void RefreshInflight::finish(const std::string& key) {
  mivo_base::MutexLock lock(mu_);
  keys_.erase(key);
}

bool RefreshInflight::contains(const std::string& key) const {
  mivo_base::MutexLock lock(mu_);
  return keys_.count(key) != 0;
}

struct RevalidationPool::Shared {
  mivo_base::Mutex mu;
  mivo_base::CondVar work_cv;
  mivo_base::CondVar idle_cv;
  std::deque<Job> queue GUARDED_BY(mu);
  unsigned threads GUARDED_BY(mu) = 0;
  unsigned busy GUARDED_BY(mu) = 0;
  bool stopping GUARDED_BY(mu) = false;
};

RevalidationPool::RevalidationPool(unsigned threads)
    : max_threads_(std::clamp(threads, 1u, 4u)), shared_(std::make_shared<Shared>()) {}

RevalidationPool::~RevalidationPool() {
  std::deque<Job> dropped;
  {
    mivo_base::MutexLock lock(shared_->mu);
    shared_->stopping = true;
    dropped.swap(shared_->queue);
  }
  shared_->work_cv.notify_all();
  for (Job& job : dropped) {
    if (job.cancel) job.cancel();
  }
}

bool RevalidationPool::submit(Job job) {
  mivo_base::MutexLock lock(shared_->mu);
  if (shared_->stopping) return false;
  if (shared_->threads < max_threads_ && shared_->busy + shared_->queue.size() >= shared_->threads) {
    try {
      std::thread([shared = shared_] { worker(shared); }).detach();
      ++shared_->threads;
    } catch (const std::system_error&) {
      if (shared_->threads == 0) return false;  // nothing could ever run it
    }
  }
  shared_->queue.push_back(std::move(job));
  lock.unlock();
  shared_->work_cv.notify_one();
  return true;
}

void RevalidationPool::wait_idle() {
  mivo_base::MutexLock lock(shared_->mu);
  shared_->idle_cv.wait(shared_->mu,
                        [&]() REQUIRES(shared_->mu) { return shared_->queue.empty() && shared_->busy == 0; });
}

void RevalidationPool::worker(const std::shared_ptr<Shared>& shared) {
  mivo_base::MutexLock lock(shared->mu);
  while (true) {
    shared->work_cv.wait(shared->mu,
                         [&]() REQUIRES(shared->mu) { return shared->stopping || !shared->queue.empty(); });
    if (shared->queue.empty()) break;  // stopping
    Job job = std::move(shared->queue.front());
    shared->queue.pop_front();
    ++shared->busy;
    lock.unlock();
    try {
      job.run();
    } catch (...) {
      // A refresh reports nothing; its own guard has released its key.
    }
    job = Job{};  // what the job holds goes before the pool may be waited for as idle
    lock.lock();
    --shared->busy;
    if (shared->queue.empty() && shared->busy == 0) shared->idle_cv.notify_all();
  }
  --shared->threads;
}

}  // namespace mivo_api::http_cache

// BoundedLRU: a map that keeps at most a number of entries and a total cost, dropping the
// least recently used entries first when a limit is passed. Not thread-safe: its owner guards
// it when several threads share it.
#pragma once

#include <QHash>
#include <list>
#include <optional>
#include <utility>

namespace mivo {

template <class K, class V>
class BoundedLRU {
 public:
  explicit BoundedLRU(qsizetype countLimit, qint64 costLimit = -1)
      : countLimit_(countLimit), costLimit_(costLimit) {}

  // The value, now the most recently used; none when absent.
  std::optional<V> find(const K& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->position);
    return it->value;
  }
  // A value larger than the cost limit by itself is not kept.
  void insert(const K& key, V value, qint64 cost = 0) {
    remove(key);
    if (countLimit_ <= 0 || (costLimit_ >= 0 && cost > costLimit_)) return;
    order_.push_front(key);
    entries_.insert(key, Entry{std::move(value), cost, order_.begin()});
    totalCost_ += cost;
    while (entries_.size() > countLimit_ || (costLimit_ >= 0 && totalCost_ > costLimit_))
      remove(order_.back());
  }
  void remove(const K& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    totalCost_ -= it->cost;
    order_.erase(it->position);
    entries_.erase(it);
  }
  void clear() {
    entries_.clear();
    order_.clear();
    totalCost_ = 0;
  }
  qsizetype size() const { return entries_.size(); }
  qint64 totalCost() const { return totalCost_; }

 private:
  struct Entry {
    V value;
    qint64 cost;
    typename std::list<K>::iterator position;
  };
  qsizetype countLimit_;
  qint64 costLimit_;
  qint64 totalCost_ = 0;
  QHash<K, Entry> entries_;
  std::list<K> order_;  // most recently used first
};

}  // namespace mivo

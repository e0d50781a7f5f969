/*
 * Fills known_ from the library and from fetches, and derives the ordered list from it. start()
 * queues the ids still unknown, launchMore() fills the free slots, and each finished fetchOne()
 * frees its slot, launches the next and calls rebuild(). run_ numbers the generations, so an
 * answer from before the latest start() or clear() is recognised and dropped.
 */
#include "Picks/PickSaveResolver.hpp"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace mivo {

PickSaveResolver::PickSaveResolver(Fetch fetch, int maxInFlight, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), maxInFlight_(std::max(1, maxInFlight)) {}

void PickSaveResolver::start(const QStringList& ids, const BookmarkRows& library) {
  const bool wasResolving = isResolving();
  ++run_;
  ids_ = ids;
  known_.clear();
  queue_.clear();
  // Requests of the earlier run may still be waiting, but they return before the decrement, so
  // this count covers the current run only.
  inFlight_ = 0;
  peakInFlight_ = 0;
  QSet<QString> wanted(ids.begin(), ids.end());
  for (const Bookmark& b : library) {
    const QString id = b.id();
    if (wanted.contains(id) && !known_.contains(id)) known_.insert(id, b);
  }
  QSet<QString> queued;
  for (const QString& id : ids) {
    if (known_.contains(id) || queued.contains(id)) continue;
    queued.insert(id);
    queue_.push_back(id);
  }
  launchMore();
  rebuild();
  if (wasResolving != isResolving()) emit resolvingChanged();
}

void PickSaveResolver::clear() {
  const bool wasResolving = isResolving();
  ++run_;
  ids_.clear();
  known_.clear();
  queue_.clear();
  inFlight_ = 0;
  rebuild();
  if (wasResolving) emit resolvingChanged();
}

void PickSaveResolver::launchMore() {
  while (inFlight_ < maxInFlight_ && !queue_.empty()) {
    QString id = queue_.front();
    queue_.pop_front();
    ++inFlight_;
    peakInFlight_ = std::max(peakInFlight_, inFlight_);
    auto task = fetchOne(run_, std::move(id));
  }
}

QCoro::Task<void> PickSaveResolver::fetchOne(quint64 run, QString id) {
  QPointer<PickSaveResolver> self(this);
  // The frame keeps its own copy of the fetch, which outlives the resolver if need be.
  const Fetch fetch = fetch_;
  std::optional<Bookmark> got;
  try {
    QString asked = id;
    got = co_await fetch(std::move(asked));
  } catch (...) {
    // Left out of the list, without a message.
  }
  // The null check comes first because run_ belongs to the resolver.
  if (!self || run != run_) co_return;
  known_.emplace(id, std::move(got));
  --inFlight_;
  launchMore();
  rebuild();
  if (!isResolving()) emit resolvingChanged();
}

void PickSaveResolver::rebuild() {
  std::vector<Bookmark> next;
  next.reserve(static_cast<size_t>(ids_.size()));
  // Walking ids_ rather than known_ keeps order and repeats: a, b, a with b not given yields a, a.
  for (const QString& id : ids_) {
    const auto it = known_.constFind(id);
    if (it == known_.cend()) continue;
    if (const std::optional<Bookmark>& save = *it) next.push_back(*save);
  }
  // A failed fetch changes nothing here, so no signal goes out.
  if (next == resolved_) return;
  resolved_ = std::move(next);
  emit resolvedChanged();
}

}  // namespace mivo

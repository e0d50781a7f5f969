// PickSaveResolver: turns a pick's save ids into saves. Saves already in the library are taken
// from it; the others are asked of the backend, at most `maxInFlight` at a time and started in
// list order, each id once however often it is listed. `resolved` always holds the saves found
// so far in the order of the ids (an id listed twice gives two entries) and grows as answers
// arrive; an id the backend does not give is left out. Starting again, or destroying the
// resolver, drops the answers of the earlier run. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

class PickSaveResolver : public QObject {
  Q_OBJECT

 public:
  using Fetch = std::function<QCoro::Task<Bookmark>(QString id)>;
  static constexpr int kMaxInFlight = 4;

  explicit PickSaveResolver(Fetch fetch, int maxInFlight = kMaxInFlight, QObject* parent = nullptr);

  // Starts resolving `ids` against `library` (the saves in memory), dropping any earlier run.
  void start(const QStringList& ids, const BookmarkRows& library);
  // Drops the current run and its saves.
  void clear();
  const std::vector<Bookmark>& resolved() const { return resolved_; }
  bool isResolving() const { return inFlight_ > 0 || !queue_.empty(); }
  // The most requests that were waiting at once in the current run (for tests).
  int peakInFlight() const { return peakInFlight_; }

 signals:
  void resolvedChanged();
  void resolvingChanged();

 private:
  void launchMore();
  QCoro::Task<void> fetchOne(quint64 run, QString id);
  void rebuild();

  Fetch fetch_;
  int maxInFlight_;
  quint64 run_ = 0;
  QStringList ids_;
  QHash<QString, std::optional<Bookmark>> known_;  // an empty value: the backend did not give it
  std::deque<QString> queue_;
  int inFlight_ = 0;
  int peakInFlight_ = 0;
  std::vector<Bookmark> resolved_;
};

}  // namespace mivo

// BookmarkPicks: the account's picks and plans flowing from the cache and the server into their
// published lists, and a new pick flowing out. A pick made while a fetch runs stays listed,
// first, until a later answer holds it; a pick waits for the user's own server when it gave no
// answer (`creates`).
//
// Owned by BookmarkService; it reaches no other part. Main thread; the cache's work runs on its
// own threads.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/PickRecords.hpp"

namespace mivo {

class PendingCreates;

class BookmarkPicks : public AccountBoundPart {
  Q_OBJECT

 public:
  // `profile`: none, every operation fails; `creates`: none, a pick is sent once.
  BookmarkPicks(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache, BookmarkProfileSource* profile,
                PendingCreates* creates, QObject* parent = nullptr);
  // A create waiting for the server to answer again ends here with ServiceClosed.
  ~BookmarkPicks() override;

  const std::vector<VornPick>& picks() const { return picks_; }
  const std::vector<Plan>& plans() const { return plans_; }

  QCoro::Task<void> fetchPicks();
  // Sends a new pick and puts the pick the backend returns first in `picks`; for a signed-in
  // account it also goes to the record cache (a failed cache write is ignored). Fails when the
  // request fails, or with notAuthenticated when the account changed while it ran.
  QCoro::Task<VornPick> createPick(PickDraft draft);
  QCoro::Task<void> fetchPlans();
  // Empties both lists, telling so.
  void reset();

 Q_SIGNALS:
  void picksChanged();
  void plansChanged();

 private:
  template <class Model>
  QCoro::Task<void> fetchProfileList(const char* collection, std::vector<Model>& published,
                                     void (BookmarkPicks::*changed)(),
                                     QCoro::Task<std::vector<Model>> (BookmarkProfileSource::*fetch)(int));

  BookmarkSQLiteStore& cache_;
  BookmarkProfileSource* profile_;
  PendingCreates* creates_;
  std::vector<VornPick> picks_;
  std::vector<Plan> plans_;
};

}  // namespace mivo

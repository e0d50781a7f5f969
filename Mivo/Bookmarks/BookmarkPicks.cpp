#include "Bookmarks/BookmarkPicks.hpp"

#include <QPointer>
#include <QSet>
#include <functional>
#include <stdexcept>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/PendingCreates.hpp"

namespace mivo {

namespace {

constexpr int kCachedListLimit = 1000;
constexpr int kProfileListLimit = 100;

}  // namespace

BookmarkPicks::BookmarkPicks(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache,
                             BookmarkProfileSource* profile, PendingCreates* creates, QObject* parent)
    : AccountBoundPart(client, parent), cache_(cache), profile_(profile), creates_(creates) {}

BookmarkPicks::~BookmarkPicks() { endWaitsOf(*this); }

void BookmarkPicks::reset() {
  picks_.clear();
  Q_EMIT picksChanged();
  plans_.clear();
  Q_EMIT plansChanged();
}

template <class Model>
QCoro::Task<void> BookmarkPicks::fetchProfileList(
    const char* collectionName, std::vector<Model>& published, void (BookmarkPicks::*changed)(),
    QCoro::Task<std::vector<Model>> (BookmarkProfileSource::*fetch)(int)) {
  const QString collection = QString::fromLatin1(collectionName);
  const QString userID = co_await requireAccount();
  if (published.empty()) {
    try {
      const auto records = co_await bound(cache_.loadRecords<Model>(userID, collection, kCachedListLimit));
      const bool still = co_await stillAccount(userID);
      if (still && published.empty() && !records.empty()) {
        published.clear();
        for (const auto& record : records) {
          Model model = record.model;
          model.firestoreId = record.id;
          published.push_back(std::move(model));
        }
        Q_EMIT(this->*changed)();
      }
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // An unreadable cache only means the server's answer is the first one shown.
    }
  }
  if (!profile_) throw std::runtime_error("Picks and plans are not available.");
  // What this service adds while the server answers (a pick made meanwhile) is newer than the
  // answer: it stays listed, first, until a later answer holds it.
  QSet<QString> listedBefore;
  for (const Model& model : published)
    if (model.firestoreId) listedBefore.insert(*model.firestoreId);
  std::vector<Model> fetched = co_await bound((profile_->*fetch)(kProfileListLimit));
  co_await guardAccount(userID);
  QSet<QString> answered;
  for (const Model& model : fetched)
    if (model.firestoreId) answered.insert(*model.firestoreId);
  std::vector<Model> madeMeanwhile;
  for (const Model& model : published)
    if (model.firestoreId && !listedBefore.contains(*model.firestoreId) &&
        !answered.contains(*model.firestoreId))
      madeMeanwhile.push_back(model);
  published = std::move(madeMeanwhile);
  published.insert(published.end(), fetched.begin(), fetched.end());
  Q_EMIT(this->*changed)();
  std::vector<CachedV2Record<Model>> records;
  records.reserve(fetched.size());
  for (const Model& model : fetched) records.push_back({model.firestoreId.value_or(newUpperUUID()), model});
  try {
    co_await bound(cache_.replaceRecords<Model>(std::move(records), userID, collection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // The published list stands; the cache catches up on the next fetch.
  }
}

QCoro::Task<void> BookmarkPicks::fetchPicks() {
  co_await fetchProfileList<VornPick>("picks", picks_, &BookmarkPicks::picksChanged,
                                      &BookmarkProfileSource::picks);
}

QCoro::Task<VornPick> BookmarkPicks::createPick(PickDraft draft) {
  if (!profile_) throw std::runtime_error("Picks and plans are not available.");
  const std::optional<QString> userID = co_await accountNow();
  if (!draft.requestKey) draft.requestKey = PendingCreates::newKey();
  const QPointer<BookmarkPicks> self(this);
  std::function<QCoro::Task<VornPick>(QString)> send = [self, draft](const QString&) {
    if (!self || !self->profile_) throw ServiceClosed();
    return self->bound(self->profile_->createPick(draft));
  };
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString thing = QStringLiteral("pick");
  const QString key = *draft.requestKey;
  VornPick pick;
  if (creates_)
    pick = co_await creates_->make(thing, send, key, waitsOf(*this));
  else
    pick = co_await send(key);
  if (!self) throw ServiceClosed();
  if (userID) co_await guardAccount(*userID);
  picks_.insert(picks_.begin(), pick);
  Q_EMIT picksChanged();
  if (!userID) co_return pick;
  // The record and its keys are built before the await: no temporaries in its operand.
  CachedV2Record<VornPick> record{pick.firestoreId.value_or(newUpperUUID()), pick};
  const QString& owner = *userID;
  const QString collection = QStringLiteral("picks");
  try {
    co_await bound(cache_.saveRecord<VornPick>(std::move(record), owner, collection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // The pick is listed; the next fetch writes the cache again.
  }
  co_return pick;
}

QCoro::Task<void> BookmarkPicks::fetchPlans() {
  co_await fetchProfileList<Plan>("plans", plans_, &BookmarkPicks::plansChanged,
                                  &BookmarkProfileSource::plans);
}

}  // namespace mivo

#include "Bookmarks/BookmarkList.hpp"

#include <cmath>
#include <utility>

#include "Data/EpochSeconds.hpp"

namespace mivo {

BookmarkList::BookmarkList(BookmarkSystemSurfaces* surfaces, QObject* parent)
    : QObject(parent), surfaces_(surfaces), model_(this) {
  stagedTimer_.setSingleShot(true);
  connect(&stagedTimer_, &QTimer::timeout, this, &BookmarkList::publishStagedCreated);
}

void BookmarkList::publish(BookmarkRows bookmarks) {
  if (!staged_.empty()) {
    // A created save the list already holds (a refresh brought it) stays as the list has it.
    QSet<QString> held;
    for (const Bookmark& b : bookmarks) {
      if (stagedIDs_.contains(b.id())) held.insert(b.id());
    }
    std::erase_if(staged_, [&held](const Bookmark& b) { return held.contains(b.id()); });
    bookmarks = bookmarks.prepended(std::exchange(staged_, {}));
    dropStagedCreated();
  }
  // A save whose delete waits in the outbox is gone for the user, whatever a refresh brings; so is
  // one deleted after the running refresh began reading.
  if (!hidden_.isEmpty() || !deletedDuringListing_.isEmpty()) {
    bookmarks = bookmarks.removedIf([this](const Bookmark& b) {
      return hidden_.contains(b.id()) || deletedDuringListing_.contains(b.id());
    });
  }
  if (bookmarks == model_.bookmarks()) return;
  model_.setBookmarks(std::move(bookmarks));
  Q_EMIT bookmarksChanged();
}

void BookmarkList::addCreated(std::vector<Bookmark> created, const QSet<QString>& ids) {
  std::vector<Bookmark> waiting = std::exchange(staged_, {});
  std::erase_if(waiting, [&ids](const Bookmark& b) { return ids.contains(b.id()); });
  staged_ = std::move(created);
  staged_.insert(staged_.end(), std::make_move_iterator(waiting.begin()),
                 std::make_move_iterator(waiting.end()));
  stagedIDs_.unite(ids);
  if (listing_) createdDuringListing_.unite(ids);
  // Publishing a large list costs every view a pass over it: batches that follow each other
  // quickly are published together, so that the views take a small share of a run's time.
  const double wait = lastCreatedPublishAt_ + createdPublishSpacing_ - epochSecondsNow();
  if (wait <= 0) {
    publishStagedCreated();
  } else if (!stagedTimer_.isActive()) {
    stagedTimer_.start(static_cast<int>(std::ceil(wait * 1000)));
  }
}

void BookmarkList::publishStagedCreated() {
  if (staged_.empty()) return;
  const double started = epochSecondsNow();
  // The created saves go on top of the list's rows, which the new list shares.
  publish(bookmarks());
  syncWidget();
  lastCreatedPublishAt_ = epochSecondsNow();
  createdPublishSpacing_ =
      std::max(kPagePublishSpacingSeconds, kPublishCostShare * (lastCreatedPublishAt_ - started));
}

void BookmarkList::beginListing() {
  listing_ = true;
  createdDuringListing_.clear();
  deletedDuringListing_.clear();
}

void BookmarkList::deleted(const QString& id) {
  if (listing_) deletedDuringListing_.insert(id);
}

void BookmarkList::publishFirst(const Bookmark& created) {
  const QString id = created.id();
  if (listing_) createdDuringListing_.insert(id);
  // Before the staged saves of an import, which are older.
  QSet<QString> placed{id};
  std::vector<Bookmark> head;
  head.reserve(staged_.size() + 1);
  head.push_back(created);
  for (Bookmark& b : std::exchange(staged_, {})) {
    if (b.id() != id) head.push_back(std::move(b));
  }
  placed.unite(std::exchange(stagedIDs_, {}));
  stagedTimer_.stop();
  publish(bookmarks()
              .removedIf([&placed](const Bookmark& b) { return placed.contains(b.id()); })
              .prepended(std::move(head)));
}

void BookmarkList::dropStagedCreated() {
  staged_.clear();
  stagedIDs_.clear();
  stagedTimer_.stop();
}

void BookmarkList::hideAndRepublish(const QSet<QString>& ids) {
  hidden_.unite(ids);
  publish(bookmarks());
}

void BookmarkList::setLoading(bool loading) {
  // The refresh is over: the next one reads what was created and deleted meanwhile.
  if (!loading) {
    listing_ = false;
    createdDuringListing_.clear();
    deletedDuringListing_.clear();
  }
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  if (!loading) hasLoaded_ = true;
  Q_EMIT isLoadingChanged();
}

void BookmarkList::setRefreshProblem(std::optional<QString> problem) {
  if (refreshProblem_ == problem) return;
  refreshProblem_ = std::move(problem);
  Q_EMIT refreshStateChanged();
}

void BookmarkList::setLoadFailure(QString failure) {
  if (loadFailure_ == failure) return;
  loadFailure_ = std::move(failure);
  Q_EMIT refreshStateChanged();
}

void BookmarkList::setFilling(bool filling) {
  if (isFilling_ == filling) return;
  isFilling_ = filling;
  Q_EMIT refreshStateChanged();
}

void BookmarkList::dropListedTotal() {
  if (!listedTotal_) return;
  listedTotal_.reset();
  Q_EMIT bookmarksChanged();
}

void BookmarkList::index(const BookmarkRows& bookmarks) {
  if (surfaces_) surfaces_->indexBookmarks(bookmarks);
}

void BookmarkList::removeFromIndex(const QString& id) {
  if (surfaces_) surfaces_->removeFromIndex(id);
}

void BookmarkList::syncWidget() {
  if (surfaces_) surfaces_->syncWidget(bookmarks());
}

void BookmarkList::indexListOf(const QString& owner) {
  if (owner_ == owner && !bookmarks().empty()) index(bookmarks());
}

void BookmarkList::clear() {
  owner_.reset();
  dropStagedCreated();
  listedTotal_.reset();
  hidden_.clear();
  beginListing();
  publish(BookmarkRows());
}

void BookmarkList::resetLoadState() {
  setLoading(false);
  hasLoaded_ = false;
  Q_EMIT isLoadingChanged();
  // The cancelled refresh leaves its paging state alone; the next one starts its own.
  setFilling(false);
  setRefreshProblem(std::nullopt);
  setLoadFailure({});
}

}  // namespace mivo

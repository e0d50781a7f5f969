/*
 * Keeps the saves, the loading flags, the failure text and the smart collections in memory. Every
 * setter stores its new value before it emits, so a slot that reads back already gets the new
 * state.
 */
#include "Library/LibrarySaveSource.hpp"

namespace mivo {

InMemorySaveSource::InMemorySaveSource(QObject* parent)
    : LibrarySaveSource(parent), saves_(std::make_shared<const BookmarkRows>()) {}

void InMemorySaveSource::setBookmarks(std::vector<Bookmark> saves) {
  // Equal saves also get a fresh snapshot object; a holder of the previous one keeps reading its
  // unchanged rows.
  saves_ = std::make_shared<const BookmarkRows>(std::move(saves));
  Q_EMIT bookmarksChanged();
}

void InMemorySaveSource::setHasLoaded(bool loaded) {
  if (loaded_ == loaded) return;
  loaded_ = loaded;
  Q_EMIT isLoadingChanged();
}

void InMemorySaveSource::setLoadFailure(QString failure) {
  if (failure_ == failure) return;
  failure_ = std::move(failure);
  Q_EMIT statusNoteChanged();
}

void InMemorySaveSource::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT isLoadingChanged();
}

void InMemorySaveSource::setSmartCollections(std::vector<LibrarySmartCollection> collections) {
  smart_ = std::move(collections);
  Q_EMIT smartCollectionsChanged();
}

}  // namespace mivo
